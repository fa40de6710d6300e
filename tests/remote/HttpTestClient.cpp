/*
 * Speaks HTTP/1.1 over a plain IPv4 TCP socket by building the request text itself and picking the
 * raw answer apart. request() runs a whole exchange: connect, send, read until the server closes
 * or the time runs out, then parseResponse(). RawClient, parseResponse() and dechunk() also work
 * on their own, so a caller can send and collect bytes in any portions. A RawClient holds one
 * descriptor at a time, -1 when it has none, and connect() must succeed before sending or reading.
 */
#include "HttpTestClient.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace remotetest
{
RawClient::~RawClient()
{
    close();
}

bool RawClient::connect (const juce::String& address, int port, const juce::String& fromAddress)
{
    close();
    fd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);

    if (fromAddress.isNotEmpty())
    {
        sockaddr_in from{};
        // The port stays 0, so the system picks a free source port and only the address is fixed.
        from.sin_family = AF_INET;

        if (::inet_pton (AF_INET, fromAddress.toRawUTF8(), &from.sin_addr) != 1 ||
            ::bind (fd, reinterpret_cast<sockaddr*> (&from), sizeof (from)) != 0)
        {
            close();
            return false;
        }
    }

    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons ((uint16_t)port);
    ::inet_pton (AF_INET, address.toRawUTF8(), &where.sin_addr);

    if (::connect (fd, reinterpret_cast<sockaddr*> (&where), sizeof (where)) != 0)
    {
        close();
        return false;
    }

    return true;
}

bool RawClient::send (const std::string& bytes)
{
    size_t done = 0;

    while (done < bytes.size())
    {
        // The kernel may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write
        // to a closed peer into a false answer instead of a SIGPIPE that ends the test process.
        const auto n = ::send (fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);

        if (n <= 0)
            return false;

        done += (size_t)n;
    }

    return true;
}

bool RawClient::readAtLeast (std::string& into, size_t minBytes, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    // Bytes already in the string do not count: with 100 there and minBytes 20, reading goes on
    // until it holds at least 120.
    const auto target = into.size() + minBytes;
    char buffer[8192];

    while (into.size() < target)
    {
        // Worked out anew on each pass, so many small reads share one deadline.
        const auto left = (int)(end - juce::Time::getMillisecondCounterHiRes());

        if (left <= 0)
            return false;

        pollfd p{fd, POLLIN, 0};

        if (::poll (&p, 1, left) <= 0)
            continue;

        const auto n = ::recv (fd, buffer, sizeof (buffer), 0);

        if (n <= 0)
            return false;

        into.append (buffer, (size_t)n);
    }

    return true;
}

bool RawClient::readUntilClosed (std::string& into, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    char buffer[8192];

    for (;;)
    {
        const auto left = (int)(end - juce::Time::getMillisecondCounterHiRes());

        if (left <= 0)
            return false;

        pollfd p{fd, POLLIN, 0};

        if (::poll (&p, 1, left) <= 0)
            continue;

        const auto n = ::recv (fd, buffer, sizeof (buffer), 0);

        // A reset counts as closed, just like an orderly end. What arrived before it stays in the
        // string.
        if (n == 0 || (n < 0 && errno == ECONNRESET))
            return true;

        if (n < 0)
            return false;

        into.append (buffer, (size_t)n);
    }
}

void RawClient::abort()
{
    if (fd < 0)
        return;

    // Linger switched on with zero seconds makes the close send a reset instead of the usual
    // orderly end.
    linger l{1, 0};
    ::setsockopt (fd, SOL_SOCKET, SO_LINGER, &l, sizeof (l));
    close();
}

void RawClient::close()
{
    if (fd >= 0)
        ::close (fd);

    fd = -1;
}

juce::String Response::header (const juce::String& name) const
{
    for (auto& line : juce::StringArray::fromTokens (juce::String (head), "\r\n", {}))
        if (line.upToFirstOccurrenceOf (":", false, false).trim().equalsIgnoreCase (name))
            return line.fromFirstOccurrenceOf (":", false, false).trim();

    return {};
}

Response parseResponse (const std::string& raw)
{
    Response r;
    const auto end = raw.find ("\r\n\r\n");

    // rfind from position 0 tests the prefix alone. Until the blank line has arrived, the response
    // stays unanswered.
    if (raw.rfind ("HTTP/1.1 ", 0) != 0 || end == std::string::npos)
        return r;

    r.answered = true;
    r.head = raw.substr (0, end);
    r.body = raw.substr (end + 4);
    // The prefix is 9 characters long: "HTTP/1.1 404 Not Found" gives 404, as atoi stops at the
    // space.
    r.status = std::atoi (raw.c_str() + 9);
    return r;
}

Response request (const juce::String& address, int port, const juce::String& method, const juce::String& path,
                  const std::string& extraHeaders, const std::string& body, int timeoutMs, const juce::String& fromAddress)
{
    RawClient client;

    if (!client.connect (address, port, fromAddress))
        return {};

    std::string text = (method + " " + path + " HTTP/1.1\r\nHost: " + address + "\r\n").toStdString() + extraHeaders;

    if (!body.empty() || method == "POST")
        text += "Content-Length: " + std::to_string (body.size()) + "\r\n";

    text += "\r\n" + body;
    client.send (text);

    std::string raw;
    client.readUntilClosed (raw, timeoutMs);
    return parseResponse (raw);
}

std::string bearer (const juce::String& token)
{
    return "Authorization: Bearer " + token.toStdString() + "\r\n";
}

Chunks dechunk (const std::string& body)
{
    Chunks c;
    size_t at = 0;

    while (at < body.size())
    {
        const auto lineEnd = body.find ("\r\n", at);

        if (lineEnd == std::string::npos)
            return c;

        const auto sizeText = body.substr (at, lineEnd - at);

        // Only lower-case hex digits pass, so "1a" is 26 but "1A" or "5;x" is malformed.
        if (sizeText.empty() || sizeText.find_first_not_of ("0123456789abcdef") != std::string::npos)
        {
            c.malformed = true;
            return c;
        }

        const auto size = std::stoul (sizeText, nullptr, 16);
        const auto dataStart = lineEnd + 2;

        if (size == 0)
        {
            c.complete = body.compare (dataStart, 2, "\r\n") == 0;
            return c;
        }

        // A chunk cut short is incomplete, not malformed; the chunks before it are kept.
        if (dataStart + size + 2 > body.size())
            return c;

        if (body.compare (dataStart + size, 2, "\r\n") != 0)
        {
            c.malformed = true;
            return c;
        }

        c.chunks.push_back (body.substr (dataStart, size));
        at = dataStart + size + 2;
    }

    return c;
}
} // namespace remotetest
