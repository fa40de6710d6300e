/*
 * Wraps one IPv4 UDP descriptor, with -1 meaning closed. open must succeed before the other calls
 * are useful; bind then picks the local port, and sendTo and receiveFrom move single datagrams
 * without waiting. A thread that wants to wait does so in waitReadable, then calls receiveFrom.
 * Addresses and ports are in host order at the interface and in network order only inside the
 * socket structures.
 */
#include "lan/UdpSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
sockaddr_in makeAddress (uint32_t address, uint16_t port) noexcept
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl (address);
    a.sin_port = htons (port);
    return a;
}
} // namespace

UdpSocket::~UdpSocket()
{
    close();
}

bool UdpSocket::open() noexcept
{
    // A second open releases the earlier descriptor first, which would otherwise leak.
    close();
    fd = ::socket (AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    return fd >= 0;
}

void UdpSocket::close() noexcept
{
    if (fd >= 0)
        ::close (fd);
    // With -1 stored, a repeated close, or the destructor after close, does nothing.
    fd = -1;
}

bool UdpSocket::setReceiveBufferSize (int bytes) noexcept
{
    // The forced form passes rmem_max when we may; the plain one is capped.
    if (::setsockopt (fd, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof (bytes)) == 0)
        return true;
    return ::setsockopt (fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof (bytes)) == 0;
}

bool UdpSocket::bind (uint32_t address, uint16_t port) noexcept
{
    const auto a = makeAddress (address, port);
    return ::bind (fd, reinterpret_cast<const sockaddr*> (&a), sizeof (a)) == 0;
}

int UdpSocket::localPort() const noexcept
{
    sockaddr_in a{};
    socklen_t len = sizeof (a);
    if (fd < 0 || ::getsockname (fd, reinterpret_cast<sockaddr*> (&a), &len) != 0)
        return -1;
    return ntohs (a.sin_port);
}

bool UdpSocket::setNonBlocking() noexcept
{
    // Reads the present flags first, since F_SETFL replaces the whole set.
    const int flags = ::fcntl (fd, F_GETFL, 0);
    return flags >= 0 && ::fcntl (fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

int UdpSocket::sendTo (const void* data, int length, uint32_t address, uint16_t port) noexcept
{
    const auto a = makeAddress (address, port);
    for (;;)
    {
        // MSG_DONTWAIT makes a full send buffer answer -1 at once, even on a blocking socket.
        const ssize_t sent =
            ::sendto (fd, data, (size_t)length, MSG_NOSIGNAL | MSG_DONTWAIT, reinterpret_cast<const sockaddr*> (&a), sizeof (a));
        if (sent < 0 && errno == EINTR)
            continue;
        return (int)sent;
    }
}

UdpSocket::Receive UdpSocket::receiveFrom (void* buffer, int capacity, int& length, uint32_t& address, uint16_t& port) noexcept
{
    sockaddr_in from{};
    iovec io{buffer, (size_t)capacity};
    msghdr msg{};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof (from);
    msg.msg_iov = &io;
    msg.msg_iovlen = 1;

    ssize_t got;
    do
        got = ::recvmsg (fd, &msg, MSG_DONTWAIT);
    while (got < 0 && errno == EINTR);

    if (got < 0)
        return (errno == EAGAIN || errno == EWOULDBLOCK) ? Receive::wouldBlock : Receive::error;
    // Linux cuts an oversize datagram silently; the flag tells us.
    if ((msg.msg_flags & MSG_TRUNC) != 0)
        return Receive::truncated;

    // The three outputs are written only here, so after other results they hold the caller's old
    // values.
    length = (int)got;
    address = ntohl (from.sin_addr.s_addr);
    port = ntohs (from.sin_port);
    return Receive::datagram;
}

int UdpSocket::waitReadable (int timeoutMs) noexcept
{
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll (&p, 1, timeoutMs);
    // An interrupted wait counts as a time-out, so it can end before timeoutMs.
    if (r < 0)
        return errno == EINTR ? 0 : -1;
    if (r == 0)
        return 0;
    // An error with data still pending answers 1, so the datagram can be read first.
    return (p.revents & (POLLERR | POLLNVAL)) != 0 && (p.revents & POLLIN) == 0 ? -1 : 1;
}

bool UdpSocket::isWritableNow() noexcept
{
    pollfd p{fd, POLLOUT, 0};
    return ::poll (&p, 1, 0) == 1 && (p.revents & POLLOUT) != 0;
}
