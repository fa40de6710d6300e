#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

// One HTTP request as received by a request thread. Head and body are split
// on bytes (a multi-byte character must not shift the body), and the framing
// is checked before any body is awaited: only a Content-Length body is read,
// so a transfer coding is refused, and so are Content-Length lines that
// disagree (a proxy in front could frame the body by the other one). Owned by
// one request thread.
class HttpRequestBuffer final
{
public:
    static constexpr size_t maxRequestBytes = 65536;
    static constexpr juce::int64 maxBodyBytes = 32768;

    enum class Status
    {
        incomplete, // head or body still missing
        complete,   // head and the declared body are here
        tooLarge,   // more than maxRequestBytes, or a declared body above maxBodyBytes
        invalid,    // malformed head or Content-Length, or Content-Length lines that differ
        unsupported // a Transfer-Encoding: no coding is read here
    };

    struct Request
    {
        juce::String method, path, head, body;
    };

    // Appends received bytes and judges the whole buffer.
    Status append (const void* data, size_t numBytes);

    // The read limit was reached: a received head is taken with what arrived
    // of its body; without one the request is invalid.
    Status finishEarly() const noexcept;

    // Valid after complete (or finishEarly answered complete).
    Request parse() const;

    // The value of the first header line whose name matches without regard to
    // case, trimmed; empty when absent.
    static juce::String headerValue (const juce::String& head, const juce::String& name);

    // Like headerValue, but tells an absent header from an empty one.
    static std::optional<juce::String> findHeader (const juce::String& head, const juce::String& name);

    // Strict UTF-8 without NUL bytes.
    static bool isValidUtf8 (const char* data, size_t numBytes) noexcept;

private:
    Status judge();

    std::vector<char> bytes;
    juce::String head;
    juce::int64 headEnd = -1; // byte offset of the blank line, -1 until found
    juce::int64 contentLength = 0;
    Status headStatus = Status::incomplete;
};
