#pragma once

#include <juce_core/juce_core.h>

#include <string>

// A plain TCP client for driving the remote server byte by byte over
// loopback: partial sends, stalls, half-closes and abrupt resets.
namespace remotetest
{
class RawClient final
{
public:
    RawClient() = default;
    ~RawClient();

    // fromAddress: the loopback address to send from (127.0.0.2 ...), so
    // one machine can stand for several phones; empty lets the system choose.
    bool connect (const juce::String& address, int port, const juce::String& fromAddress = {});
    bool send (const std::string& bytes);
    // Reads until the server closes or the time runs out; true when it closed.
    bool readUntilClosed (std::string& into, int timeoutMs);
    // Reads at least minBytes more (or until close / time-out).
    bool readAtLeast (std::string& into, size_t minBytes, int timeoutMs);
    // Closes with a reset, so the server's next write fails.
    void abort();
    void close();
    bool isOpen() const noexcept { return fd >= 0; }

private:
    int fd = -1;
    JUCE_DECLARE_NON_COPYABLE (RawClient)
};

struct Response
{
    bool answered = false; // a status line arrived
    int status = 0;
    std::string head; // status line and headers, without the blank line
    std::string body;
    juce::String header (const juce::String& name) const;
};

Response parseResponse (const std::string& raw);

// One request with Connection: close semantics; extraHeaders are complete
// lines each ending in "\r\n".
Response request (const juce::String& address, int port, const juce::String& method, const juce::String& path,
                  const std::string& extraHeaders = {}, const std::string& body = {}, int timeoutMs = 3000,
                  const juce::String& fromAddress = {});

std::string bearer (const juce::String& token);

// Splits a chunked body into its chunks; complete is true when the
// terminating zero chunk was seen.
struct Chunks
{
    std::vector<std::string> chunks;
    bool complete = false;
    bool malformed = false;
};
Chunks dechunk (const std::string& body);
} // namespace remotetest
