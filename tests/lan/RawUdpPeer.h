/*
 * Sends and receives whole UDP datagrams on one bound IPv4 socket, and builds and checks packet
 * bytes by hand. The receiving methods all go through receive(), which waits for one datagram and
 * takes it off the socket, so a datagram handed out or rejected once is not seen again. The free
 * functions read and write fields at byte offsets in a vector that the caller has already sized;
 * they do no bounds checks.
 */
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

// A UDP endpoint written straight on POSIX sockets, independent of the code
// under test, for playing the other side of the LAN protocols on loopback.
class RawUdpPeer
{
public:
    struct Datagram
    {
        std::vector<uint8_t> bytes;
        std::string fromAddress;
        uint16_t fromPort = 0;
    };

    RawUdpPeer (const std::string& address, uint16_t port = 0)
    {
        fd = ::socket (AF_INET, SOCK_DGRAM, 0);
        int size = 8 * 1024 * 1024;
        ::setsockopt (fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof (size));
        sockaddr_in a = make (address, port);
        bound = ::bind (fd, (sockaddr*)&a, sizeof (a)) == 0;
        // With port 0 the kernel picks a free port at bind, so the real number has to be read back
        // for port().
        socklen_t len = sizeof (a);
        ::getsockname (fd, (sockaddr*)&a, &len);
        localPort = ntohs (a.sin_port);
    }
    ~RawUdpPeer() { ::close (fd); }

    bool isBound() const { return bound; }
    uint16_t port() const { return localPort; }

    bool sendTo (const std::vector<uint8_t>& bytes, const std::string& address, uint16_t port)
    {
        sockaddr_in a = make (address, port);
        return ::sendto (fd, bytes.data(), bytes.size(), 0, (sockaddr*)&a, sizeof (a)) == (ssize_t)bytes.size();
    }

    std::optional<Datagram> receive (int timeoutMs)
    {
        pollfd p{fd, POLLIN, 0};
        // A timeout gives 0 and an error gives -1; both come back as no datagram.
        if (::poll (&p, 1, timeoutMs) != 1)
            return std::nullopt;
        // Into a scratch buffer, then only the bytes that came: a 64 KiB vector
        // per datagram cleared and kept for thousands of datagrams costs seconds.
        uint8_t scratch[65536];
        sockaddr_in from{};
        socklen_t len = sizeof (from);
        const ssize_t got = ::recvfrom (fd, scratch, sizeof (scratch), 0, (sockaddr*)&from, &len);
        // Zero is a valid result, an empty datagram, and is returned with empty bytes.
        if (got < 0)
            return std::nullopt;
        Datagram d;
        d.bytes.assign (scratch, scratch + got);
        char text[INET_ADDRSTRLEN]{};
        ::inet_ntop (AF_INET, &from.sin_addr, text, sizeof (text));
        d.fromAddress = text;
        d.fromPort = ntohs (from.sin_port);
        return d;
    }

    // Receives until nothing arrives for quietMs.
    std::vector<Datagram> receiveAll (int quietMs = 200)
    {
        std::vector<Datagram> all;
        // The quiet time starts anew after each datagram, so the total wait can be far longer than
        // quietMs.
        while (auto d = receive (quietMs))
            all.push_back (std::move (*d));
        return all;
    }

    // The next datagram for which accept() holds, within timeoutMs.
    template <typename Pred> std::optional<Datagram> receiveMatching (Pred accept, int timeoutMs)
    {
        // One deadline covers the whole search, so datagrams that accept() turns down do not
        // extend it. They are dropped.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
        while (std::chrono::steady_clock::now() < until)
        {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (until - std::chrono::steady_clock::now()).count();
            // At least 1 ms: a remainder of 0.4 ms truncates to 0 and would spin, and a negative
            // timeout would make poll wait without end.
            auto d = receive ((int)std::max<long long> (1, left));
            if (d && accept (*d))
                return d;
        }
        return std::nullopt;
    }

private:
    static sockaddr_in make (const std::string& address, uint16_t port)
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons (port);
        ::inet_pton (AF_INET, address.c_str(), &a.sin_addr);
        return a;
    }

    int fd = -1;
    bool bound = false;
    uint16_t localPort = 0;
};

// Raw big-endian field access, independent of the codec under test.
inline uint32_t be32 (const std::vector<uint8_t>& b, size_t at)
{
    // Each byte is widened before its shift, since a promoted int would overflow for a top byte of
    // 0x80 or more. Example: 00 00 BB 80 gives 48000.
    return ((uint32_t)b[at] << 24) | ((uint32_t)b[at + 1] << 16) | ((uint32_t)b[at + 2] << 8) | b[at + 3];
}

inline uint64_t be64 (const std::vector<uint8_t>& b, size_t at)
{
    return ((uint64_t)be32 (b, at) << 32) | be32 (b, at + 4);
}

inline void putBe32 (std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + (size_t)i] = (uint8_t)(v >> (24 - 8 * i));
}

inline void putBe64 (std::vector<uint8_t>& b, size_t at, uint64_t v)
{
    // The high half goes first, which makes all eight bytes big-endian.
    putBe32 (b, at, (uint32_t)(v >> 32));
    putBe32 (b, at + 4, (uint32_t)v);
}

inline float leFloat (const std::vector<uint8_t>& b, size_t at)
{
    const uint32_t bits = (uint32_t)b[at] | ((uint32_t)b[at + 1] << 8) | ((uint32_t)b[at + 2] << 16) | ((uint32_t)b[at + 3] << 24);
    float f;
    // Copies the bit pattern instead of converting the number: bytes 00 00 00 3F form 0x3F000000,
    // which is 0.5.
    std::memcpy (&f, &bits, 4);
    return f;
}

inline void putLeFloat (std::vector<uint8_t>& b, size_t at, float f)
{
    uint32_t bits;
    std::memcpy (&bits, &f, 4);
    for (int i = 0; i < 4; ++i)
        b[at + (size_t)i] = (uint8_t)(bits >> (8 * i));
}

// A "KTP2" control packet built by hand.
inline std::vector<uint8_t> rawControl (uint32_t type, uint64_t nonce, uint32_t rate, uint32_t streamId, uint64_t origin)
{
    // The fields written below fill bytes 0 to 39; bytes 40 to 47 stay zero.
    std::vector<uint8_t> b (48, 0);
    std::memcpy (b.data(), "KTP2", 4);
    putBe32 (b, 4, 1);
    putBe32 (b, 8, type);
    putBe64 (b, 12, nonce);
    putBe32 (b, 20, rate);
    putBe32 (b, 24, streamId);
    putBe64 (b, 28, origin);
    putBe32 (b, 36, 48);
    return b;
}

inline bool isRawControl (const std::vector<uint8_t>& b, uint32_t type)
{
    // The size test comes first and keeps the reads after it inside the vector. Apart from the tag
    // and type, no field is compared.
    return b.size() == 48 && std::memcmp (b.data(), "KTP2", 4) == 0 && be32 (b, 8) == type;
}
