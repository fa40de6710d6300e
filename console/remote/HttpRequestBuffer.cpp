/*
 * Collects the bytes of one HTTP request and decides after each piece whether to wait, answer or
 * refuse. Every append ends in judge, which looks for the blank line, then fixes the head's
 * verdict and the body length once; later pieces only move the byte count towards the declared
 * total. parse cuts the request out of the same buffer by those stored offsets, so it must come
 * after a complete verdict.
 */
#include "HttpRequestBuffer.h"

#include <algorithm>
#include <cstring>

namespace
{
// Content-Length is digits only; a sign, blanks inside or anything else is
// not a length. Overlong digit runs count as too large.
HttpRequestBuffer::Status parseContentLength (const juce::String& text, juce::int64& length)
{
    const auto value = text.trim();
    length = 0;

    if (value.isEmpty() || !value.containsOnly ("0123456789"))
        return HttpRequestBuffer::Status::invalid;

    // Leading zeros go first so that they don't count as length: "0000000000012" is 12, and "000"
    // becomes empty text, which reads as 0.
    const auto digits = value.trimCharactersAtStart ("0");

    // At most nine digits reach the conversion, so it cannot overflow before the comparison with
    // maxBodyBytes.
    if (digits.length() > 9)
        return HttpRequestBuffer::Status::tooLarge;

    length = digits.getLargeIntValue();
    return length > HttpRequestBuffer::maxBodyBytes ? HttpRequestBuffer::Status::tooLarge : HttpRequestBuffer::Status::complete;
}

// Every line of the header, in order, as the head's lines are split for findHeader.
juce::StringArray headerLines (const juce::String& head, const juce::String& name)
{
    juce::StringArray values;
    // A lone CR or LF ends a line just as CRLF does. A line without a colon is taken whole as a
    // name with an empty value, so a bare "Content-Length" is found and then judged invalid.
    const auto text = head.replace ("\r\n", "\n").replaceCharacter ('\r', '\n');

    for (auto& line : juce::StringArray::fromTokens (text, "\n", {}))
        if (line.upToFirstOccurrenceOf (":", false, false).trim().equalsIgnoreCase (name))
            values.add (line.fromFirstOccurrenceOf (":", false, false).trim());

    return values;
}

// Repeated Content-Length lines of one value frame the body alike (RFC 9112
// lets a server take them); lines that differ leave the framing unknown.
HttpRequestBuffer::Status parseContentLengths (const juce::StringArray& texts, juce::int64& length)
{
    // With no Content-Length line the loop is skipped and the request is complete with an empty
    // body.
    length = 0;

    for (int i = 0; i < texts.size(); ++i)
    {
        juce::int64 value = 0;
        const auto status = parseContentLength (texts[i], value);

        if (status != HttpRequestBuffer::Status::complete)
            return status;

        // Numbers are compared, not texts: "5" and "005" agree, "5" and "6" do not.
        if (i > 0 && value != length)
            return HttpRequestBuffer::Status::invalid;

        length = value;
    }

    return HttpRequestBuffer::Status::complete;
}
} // namespace

bool HttpRequestBuffer::isValidUtf8 (const char* data, size_t numBytes) noexcept
{
    const auto* p = reinterpret_cast<const unsigned char*> (data);
    const auto* end = p + numBytes;

    while (p < end)
    {
        const auto c = *p++;

        if (c == 0)
            return false;

        if (c < 0x80)
            continue;

        int extra = 0;
        uint32_t code = 0;

        // The lead byte gives the number of continuation bytes and the top bits of the code: C3 A9
        // starts with 3, then (3 << 6) | 0x29 gives 0xE9.
        if ((c & 0xe0) == 0xc0)
            extra = 1, code = c & 0x1f;
        else if ((c & 0xf0) == 0xe0)
            extra = 2, code = c & 0x0f;
        else if ((c & 0xf8) == 0xf0)
            extra = 3, code = c & 0x07;
        else
            return false;

        // A sequence cut off by the end of the data is invalid; this also keeps the loop below
        // from reading past it.
        if (end - p < extra)
            return false;

        for (int i = 0; i < extra; ++i)
        {
            if ((p[i] & 0xc0) != 0x80)
                return false;

            code = (code << 6) | (p[i] & 0x3f);
        }

        p += extra;

        static constexpr uint32_t smallest[] = {0, 0x80, 0x800, 0x10000};

        // Refuses overlong forms (C0 AF decodes to 0x2F, below the 0x80 that two bytes must
        // reach), surrogates and codes beyond Unicode's last.
        if (code < smallest[extra] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;
    }

    return true;
}

HttpRequestBuffer::Status HttpRequestBuffer::append (const void* data, size_t numBytes)
{
    const auto* c = static_cast<const char*> (data);
    bytes.insert (bytes.end(), c, c + numBytes);
    return judge();
}

HttpRequestBuffer::Status HttpRequestBuffer::judge()
{
    if (bytes.size() > maxRequestBytes)
        return Status::tooLarge;

    // Until the head is found, each call searches from the first byte, so a blank line split
    // between two pieces is still seen.
    if (headEnd < 0)
    {
        static constexpr char blankLine[] = "\r\n\r\n";
        const auto found = std::search (bytes.begin(), bytes.end(), blankLine, blankLine + 4);

        if (found == bytes.end())
            return Status::incomplete;

        headEnd = found - bytes.begin();

        if (!isValidUtf8 (bytes.data(), (size_t)headEnd))
            headStatus = Status::invalid;
        else
        {
            head = juce::String::fromUTF8 (bytes.data(), (int)headEnd);

            // A transfer coding decides the framing over any Content-Length;
            // none is read here, so whatever follows the head is no body.
            if (findHeader (head, "Transfer-Encoding"))
                headStatus = Status::unsupported;
            else
                headStatus = parseContentLengths (headerLines (head, "Content-Length"), contentLength);
        }
    }

    // A refusal of the head is kept, so further bytes cannot change it and no body is awaited.
    if (headStatus != Status::complete)
        return headStatus;

    // The 4 is the blank line itself: a head of 100 bytes with a length of 20 is complete at 124.
    // Surplus bytes don't matter, as parse leaves them out.
    return (juce::int64)bytes.size() >= headEnd + 4 + contentLength ? Status::complete : Status::incomplete;
}

HttpRequestBuffer::Status HttpRequestBuffer::finishEarly() const noexcept
{
    if (headEnd < 0)
        return Status::invalid;

    // complete here speaks for the head alone; the body may still be shorter than declared.
    return headStatus;
}

HttpRequestBuffer::Request HttpRequestBuffer::parse() const
{
    Request r;
    r.head = head;

    // "POST /api/pair HTTP/1.1" gives "POST" and "/api/pair"; the version is dropped, and a query
    // would stay part of the path.
    const auto requestLine = head.upToFirstOccurrenceOf ("\r\n", false, false);
    r.method = requestLine.upToFirstOccurrenceOf (" ", false, false);

    const auto afterMethod = requestLine.fromFirstOccurrenceOf (" ", false, false);
    r.path = afterMethod.upToFirstOccurrenceOf (" ", false, false);

    const auto bodyStart = (size_t)headEnd + 4;
    // Ends at the declared length or at the last byte received, whichever comes first, for a
    // request finished early. If that cuts a character in two, the check below empties the body.
    const auto bodyEnd = std::min (bytes.size(), bodyStart + (size_t)contentLength);

    // A body that is not clean UTF-8 is no command or PIN: it reads as empty.
    if (bodyEnd > bodyStart && isValidUtf8 (bytes.data() + bodyStart, bodyEnd - bodyStart))
        r.body = juce::String::fromUTF8 (bytes.data() + bodyStart, (int)(bodyEnd - bodyStart));

    return r;
}

std::optional<juce::String> HttpRequestBuffer::findHeader (const juce::String& head, const juce::String& name)
{
    const auto values = headerLines (head, name);

    if (values.isEmpty())
        return std::nullopt;

    return values[0];
}

juce::String HttpRequestBuffer::headerValue (const juce::String& head, const juce::String& name)
{
    return findHeader (head, name).value_or (juce::String());
}
