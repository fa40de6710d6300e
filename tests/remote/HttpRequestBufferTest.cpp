/*
 * Feeds raw request bytes to an HTTP request buffer and checks how it frames them: when a request
 * counts as complete, which ones are refused and with which status, and what the parsed result
 * holds. Each case appends bytes to a fresh buffer, in one or two pieces, and compares the
 * returned status. Completed requests may then be parsed, while finishEarly stands for reading
 * being cut off before the request is whole. The last test checks header lookup alone, on a plain
 * string.
 */
#include "HttpRequestBuffer.h"

#include <gtest/gtest.h>

namespace
{
using Status = HttpRequestBuffer::Status;

// Passes pointer and size, so a NUL inside the bytes reaches the buffer instead of ending the
// input.
Status feed (HttpRequestBuffer& b, const std::string& bytes)
{
    return b.append (bytes.data(), bytes.size());
}

struct LengthCase
{
    const char* header;
    Status status;
};

TEST (HttpRequestBuffer, ContentLengthIsDigitsOnlyAndBounded)
{
    // The bound applies to the value, not the digit count: a long run of zeros before 7 still
    // means 7. 9223372036854775808 is one past the signed 64-bit maximum and must come out too
    // large, not wrap to a negative number. A minus sign is invalid whatever the size.
    const LengthCase cases[] = {
        {"0", Status::complete},
        {" 5 ", Status::incomplete}, // body of 5 still missing
        {"32768", Status::incomplete},
        {"32769", Status::tooLarge},
        {"000000000000000000007", Status::incomplete},
        {"99999999999999999999999999", Status::tooLarge},
        {"9223372036854775808", Status::tooLarge},
        {"-1", Status::invalid},
        {"-99999999999", Status::invalid},
        {"+5", Status::invalid},
        {"abc", Status::invalid},
        {"12abc", Status::invalid},
        {"1e3", Status::invalid},
        {"", Status::invalid},
        {"5, 5", Status::invalid},
    };

    for (auto& c : cases)
    {
        HttpRequestBuffer b;
        // No body bytes follow the blank line, so an accepted length gives incomplete unless it is
        // 0.
        EXPECT_EQ (feed (b, std::string ("POST /api/control HTTP/1.1\r\nContent-Length:") + c.header + "\r\n\r\n"), c.status)
            << "Content-Length: '" << c.header << "'";
    }
}

struct FramingCase
{
    const char* name;
    const char* headers; // lines between the request line and the blank line
    Status status;
    // Compared only for complete cases; refused ones leave it empty.
    const char* body; // parsed body when complete
};

// Only a Content-Length body is read: any transfer coding is refused, and
// Content-Length lines must agree, or two readers could frame two requests.
TEST (HttpRequestBuffer, FramingIsOneContentLengthOrRefused)
{
    // Some rows also fix which refusal wins: a transfer coding beats differing lengths, and an
    // oversized second length gives tooLarge although it differs from the first too.
    const FramingCase cases[] = {
        {"one length", "Content-Length: 2\r\n", Status::complete, "{}"},
        {"identical lines", "Content-Length: 2\r\ncontent-length:  2\r\n", Status::complete, "{}"},
        {"same value, leading zeros", "Content-Length: 2\r\nContent-Length: 002\r\n", Status::complete, "{}"},
        {"differing lines", "Content-Length: 2\r\nContent-Length: 20\r\n", Status::invalid, ""},
        {"differing, the longer first", "Content-Length: 20\r\nX: y\r\nContent-Length: 2\r\n", Status::invalid, ""},
        {"zero then a length", "Content-Length: 0\r\nContent-Length: 2\r\n", Status::invalid, ""},
        {"second line not a number", "Content-Length: 2\r\nContent-Length: two\r\n", Status::invalid, ""},
        {"second line too large", "Content-Length: 2\r\nContent-Length: 40000\r\n", Status::tooLarge, ""},
        {"chunked", "Transfer-Encoding: chunked\r\n", Status::unsupported, ""},
        {"chunked beside a length", "Content-Length: 2\r\nTransfer-Encoding: chunked\r\n", Status::unsupported, ""},
        {"chunked beside differing lengths", "Content-Length: 2\r\nContent-Length: 3\r\ntransfer-encoding: chunked\r\n",
         Status::unsupported, ""},
        {"a list of codings", "Transfer-Encoding: gzip, chunked\r\n", Status::unsupported, ""},
        {"identity", "TRANSFER-ENCODING: identity\r\nContent-Length: 2\r\n", Status::unsupported, ""},
        {"empty coding", "Transfer-Encoding:\r\n", Status::unsupported, ""},
    };

    for (auto& c : cases)
    {
        HttpRequestBuffer b;
        // Two body bytes are sent each time, so a length of 2 completes at once.
        EXPECT_EQ (feed (b, std::string ("POST /api/control HTTP/1.1\r\n") + c.headers + "\r\n{}"), c.status) << c.name;

        if (c.status == Status::complete)
            EXPECT_EQ (b.parse().body, c.body) << c.name;
        else
            EXPECT_EQ (b.finishEarly(), c.status) << c.name << ": the read limit keeps the refusal";
    }
}

TEST (HttpRequestBuffer, BodyIsCutByBytesNotCharacters)
{
    // "é" and "€" are multi-byte: a character count would shift the body.
    const std::string body = "{\"name\":\"caf\xc3\xa9 \xe2\x82\xac\"}";
    // The body is 20 bytes but 17 characters, since é takes two bytes and € three.
    HttpRequestBuffer b;
    const auto request = "POST /x HTTP/1.1\r\nX-Name: " + std::string ("\xc3\xa9\xc3\xa9\xc3\xa9") +
                         "\r\nContent-Length: " + std::to_string (body.size()) + "\r\n\r\n";

    // With 19 of the 20 bytes present the request must still wait.
    EXPECT_EQ (feed (b, request + body.substr (0, body.size() - 1)), Status::incomplete);
    // The last byte completes it; what follows lies beyond Content-Length and must stay out of the
    // body.
    EXPECT_EQ (feed (b, body.substr (body.size() - 1) + "TRAILING"), Status::complete);

    const auto r = b.parse();
    EXPECT_EQ (r.method, "POST");
    EXPECT_EQ (r.path, "/x");
    EXPECT_EQ (r.body.toStdString(), body);
    EXPECT_EQ (HttpRequestBuffer::headerValue (r.head, "x-name"), juce::String::fromUTF8 ("\xc3\xa9\xc3\xa9\xc3\xa9"));
}

TEST (HttpRequestBuffer, SplitHeadEndAndLimits)
{
    // The blank line is split between its final CR and LF, so the end of the head has to be
    // recognised across two appends. Without a Content-Length the request is complete there.
    HttpRequestBuffer b;
    EXPECT_EQ (feed (b, "GET /api/state HTTP/1.1\r\nHost: x\r\n\r"), Status::incomplete);
    EXPECT_EQ (feed (b, "\n"), Status::complete);
    EXPECT_EQ (b.parse().path, "/api/state");

    HttpRequestBuffer big;
    // The head never ends here, so the refusal must come from its size alone.
    EXPECT_EQ (feed (big, "GET / HTTP/1.1\r\nX: " + std::string (65536, 'a')), Status::tooLarge);

    HttpRequestBuffer headless;
    // With no blank line there is no head to take, so finishing early is invalid.
    EXPECT_EQ (feed (headless, "GET / HTTP/1.1\r\n"), Status::incomplete);
    EXPECT_EQ (headless.finishEarly(), Status::invalid);

    // At the read limit a complete head is taken with the body so far.
    HttpRequestBuffer shortBody;
    // Only 4 of the 10 announced bytes arrive.
    EXPECT_EQ (feed (shortBody, "POST /a HTTP/1.1\r\nContent-Length: 10\r\n\r\n[1,2"), Status::incomplete);
    EXPECT_EQ (shortBody.finishEarly(), Status::complete);
    EXPECT_EQ (shortBody.parse().body, "[1,2");
}

TEST (HttpRequestBuffer, MalformedHeadBytesAreInvalid)
{
    // Each head ends in a proper blank line, leaving the bad bytes as the reason for refusal. The
    // first needs its explicit length of 26, or the string would stop at the NUL.
    const std::string heads[] = {
        std::string ("GET / HTTP/1.1\r\nX: a\0b\r\n\r\n", 26), // NUL
        "GET / HTTP/1.1\r\nX: \xff\xfe\r\n\r\n",               // not UTF-8
        "GET / HTTP/1.1\r\nX: \xc3\r\n\r\n",                   // cut sequence
        "GET / HTTP/1.1\r\nX: \xc0\xaf\r\n\r\n",               // overlong
        "GET / HTTP/1.1\r\nX: \xed\xa0\x80\r\n\r\n",           // surrogate
    };

    for (auto& head : heads)
    {
        HttpRequestBuffer b;
        EXPECT_EQ (feed (b, head), Status::invalid);
    }

    // A body that is not UTF-8 reads as empty rather than as garbage.
    HttpRequestBuffer b;
    // Framing counts bytes only, so the request completes even though its body can't be decoded.
    EXPECT_EQ (feed (b, "POST / HTTP/1.1\r\nContent-Length: 2\r\n\r\n\xff\xff"), Status::complete);
    EXPECT_TRUE (b.parse().body.isEmpty());
}

TEST (HttpRequestBuffer, HeaderValueMatchesNameWithoutCaseAndTrims)
{
    // Mixes line ends on purpose: CRLF, a lone LF, a lone CR and none after the last line. X-Two
    // appears twice, and the first value must win.
    const juce::String head = "GET / HTTP/1.1\r\nHost: a\r\nauthorization:   Bearer x y  \nX-Empty:\rX-Two: 1\r\nx-two: 2";

    EXPECT_EQ (HttpRequestBuffer::headerValue (head, "Authorization"), "Bearer x y");
    EXPECT_EQ (HttpRequestBuffer::headerValue (head, "AUTHORIZATION"), "Bearer x y");
    EXPECT_EQ (HttpRequestBuffer::headerValue (head, "X-Two"), "1");
    EXPECT_EQ (HttpRequestBuffer::headerValue (head, "X-Empty"), "");
    EXPECT_EQ (HttpRequestBuffer::headerValue (head, "Missing"), "");
    // headerValue gives an empty string for both a missing and an empty header; findHeader tells
    // them apart.
    EXPECT_FALSE (HttpRequestBuffer::findHeader (head, "Missing").has_value());
    EXPECT_TRUE (HttpRequestBuffer::findHeader (head, "X-Empty").has_value());
}
} // namespace
