#pragma once

#include <cstdint>

// A small IPv4 UDP socket for the LAN audio threads (POSIX here; a Windows
// form would implement the same class on Winsock). Addresses are in host
// order. One thread uses a socket at a time; the owner serialises open/close.
class UdpSocket final
{
public:
    enum class Receive
    {
        datagram,   // length bytes were stored
        wouldBlock, // nothing pending
        truncated,  // the datagram was longer than the buffer and is lost
        error
    };

    UdpSocket() = default;
    ~UdpSocket();

    bool open() noexcept;
    void close() noexcept;
    bool isOpen() const noexcept { return fd >= 0; }

    // Asks for a receive buffer of this size (the system may cap it).
    bool setReceiveBufferSize (int bytes) noexcept;
    // Binds without address reuse, so a port taken by another socket fails.
    bool bind (uint32_t address, uint16_t port) noexcept;
    // The bound port, or -1.
    int localPort() const noexcept;
    bool setNonBlocking() noexcept;

    // Answers the number of bytes sent, or -1.
    int sendTo (const void* data, int length, uint32_t address, uint16_t port) noexcept;
    Receive receiveFrom (void* buffer, int capacity, int& length, uint32_t& address, uint16_t& port) noexcept;

    // 1 readable, 0 time-out, -1 error.
    int waitReadable (int timeoutMs) noexcept;
    // Writable without waiting.
    bool isWritableNow() noexcept;

private:
    int fd = -1;

    UdpSocket (const UdpSocket&) = delete;
    UdpSocket& operator= (const UdpSocket&) = delete;
};
