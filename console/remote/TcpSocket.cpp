/*
 * Wraps non-blocking IPv4 sockets so that waiting happens in poll and the reads, writes and
 * accepts themselves return at once. A listener hands out connections that own their handle and
 * close it on deletion. TcpWaitSet polls the listener, the connections and an eventfd together,
 * and a write to that eventfd ends the wait early.
 */
#include "TcpSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
// Poll that survives signals; the remaining time is not recomputed because a
// signal is rare and every caller's wait is only an upper bound.
int pollOne (int handle, short events, int timeoutMs) noexcept
{
    // poll ignores a negative handle and would sit out the whole timeout, so this fails at once
    // instead.
    if (handle < 0)
        return -1;

    pollfd p{handle, events, 0};

    for (;;)
    {
        const auto r = ::poll (&p, 1, timeoutMs);

        if (r < 0 && errno == EINTR)
            continue;

        if (r <= 0)
            return r;

        // A hang-up or error counts as ready: the next recv or send then reports it, and the
        // caller does not keep waiting on a dead peer.
        return (p.revents & (events | POLLHUP | POLLERR)) != 0 ? 1 : 0;
    }
}
} // namespace

TcpConnection::TcpConnection (int h, juce::String peer) noexcept : handle (h), peerAddress (std::move (peer)) {}

TcpConnection::~TcpConnection()
{
    if (handle >= 0)
        ::close (handle);
}

bool TcpConnection::waitReadable (int timeoutMs) noexcept
{
    return pollOne (handle, POLLIN, timeoutMs) > 0;
}

bool TcpConnection::waitWritable (int timeoutMs) noexcept
{
    return pollOne (handle, POLLOUT, timeoutMs) > 0;
}

int TcpConnection::receiveSome (void* buffer, int maxBytes) noexcept
{
    for (;;)
    {
        // Never blocks, so callers wait with waitReadable first. A signal is retried here and does
        // not surface as -1.
        const auto n = ::recv (handle, buffer, (size_t)maxBytes, MSG_DONTWAIT);

        if (n < 0 && errno == EINTR)
            continue;

        return (int)n;
    }
}

int TcpConnection::sendSome (const void* data, int numBytes) noexcept
{
    for (;;)
    {
        const auto n = ::send (handle, data, (size_t)numBytes, MSG_DONTWAIT | MSG_NOSIGNAL);

        if (n < 0 && errno == EINTR)
            continue;

        return (int)n;
    }
}

void TcpConnection::shutdownWrite() noexcept
{
    if (handle >= 0)
        ::shutdown (handle, SHUT_WR);
}

void TcpConnection::shutdown() noexcept
{
    // Shutting down wakes a thread blocked in poll, while closing here could let the system give
    // the same number to another file that thread would then use.
    if (handle >= 0)
        ::shutdown (handle, SHUT_RDWR);
}

TcpListener::~TcpListener()
{
    if (handle >= 0)
        ::close (handle);
}

bool TcpListener::open (int port, const juce::String& address)
{
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons ((uint16_t)port);
    where.sin_addr.s_addr = htonl (INADDR_ANY);

    // inet_pton answers 1 only for a well-formed dotted address; host names are refused. It
    // overwrites the any-interface default set above.
    if (address.isNotEmpty() && ::inet_pton (AF_INET, address.toRawUTF8(), &where.sin_addr) != 1)
        return false;

    const auto h = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);

    if (h < 0)
        return false;

    // A restart must not wait for the last run's connections to leave TIME_WAIT.
    const int yes = 1;
    ::setsockopt (h, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof (yes));

    if (::bind (h, reinterpret_cast<const sockaddr*> (&where), sizeof (where)) != 0 || ::listen (h, SOMAXCONN) != 0)
    {
        ::close (h);
        return false;
    }

    if (handle >= 0)
        ::close (handle);

    // The earlier listener is replaced only once the new one is listening, so a failed open leaves
    // it as it was.
    handle = h;
    return true;
}

std::unique_ptr<TcpConnection> TcpListener::accept()
{
    if (handle < 0)
        return {};

    sockaddr_in peer{};
    socklen_t peerLength = sizeof (peer);
    // The listener is non-blocking, so this fails at once when nobody waits; the waiting is done
    // in TcpWaitSet::wait. The flags are given again because Linux does not pass them on from the
    // listener.
    const auto h = ::accept4 (handle, reinterpret_cast<sockaddr*> (&peer), &peerLength, SOCK_CLOEXEC | SOCK_NONBLOCK);

    if (h < 0)
        return {};

    char peerText[INET_ADDRSTRLEN]{};

    if (peer.sin_family != AF_INET || ::inet_ntop (AF_INET, &peer.sin_addr, peerText, sizeof (peerText)) == nullptr)
    {
        ::close (h);
        return {};
    }

    // One small answer per connection: send it without waiting for more.
    const int yes = 1;
    ::setsockopt (h, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof (yes));
    return std::make_unique<TcpConnection> (h, juce::String (peerText));
}

void TcpListener::shutdown() noexcept
{
    if (handle >= 0)
        ::shutdown (handle, SHUT_RDWR);
}

TcpWaitSet::TcpWaitSet() : wakeHandle (::eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

TcpWaitSet::~TcpWaitSet()
{
    if (wakeHandle >= 0)
        ::close (wakeHandle);
}

bool TcpWaitSet::wait (TcpListener& listener, const std::vector<TcpConnection*>& connections, std::vector<bool>& readable, int timeoutMs)
{
    // A handle of -1 is skipped by poll: without a wake-up the wait only runs
    // to its time.
    std::vector<pollfd> handles;
    handles.reserve (connections.size() + 2);
    handles.push_back ({listener.handle, POLLIN, 0});
    handles.push_back ({wakeHandle, POLLIN, 0});

    for (auto* c : connections)
        handles.push_back ({c->handle, POLLIN, 0});

    // Set before polling, so a timeout or failure still leaves one false flag for each connection.
    readable.assign (connections.size(), false);
    int r = 0;

    do
        r = ::poll (handles.data(), (nfds_t)handles.size(), timeoutMs);
    while (r < 0 && errno == EINTR);

    if (r <= 0)
        return false;

    if (handles[1].revents != 0)
    {
        // Reading resets the eventfd's counter to zero, so three wakes cost one early return. Left
        // unread, it would end every later wait at once.
        uint64_t count = 0;
        [[maybe_unused]] const auto n = ::read (wakeHandle, &count, sizeof (count));
    }

    // Two entries come before the connections: connections[0] sits at handles[2].
    for (size_t i = 0; i < connections.size(); ++i)
        readable[i] = (handles[i + 2].revents & (POLLIN | POLLHUP | POLLERR)) != 0;

    return handles[0].revents != 0;
}

void TcpWaitSet::wake() noexcept
{
    if (wakeHandle >= 0)
    {
        // An eventfd takes exactly eight bytes. The count stays until a wait reads it, so a wake
        // that comes before poll starts is not lost.
        const uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write (wakeHandle, &one, sizeof (one));
    }
}
