/*
 * Checks XML text without building a tree, so that a parser run afterwards meets only text within
 * the limits. check refuses excess size, then a Scanner verifies the encoding of the whole text
 * and walks the prolog, the root element and what follows it. The walking steps move the shared
 * position p forward and answer false after storing a verdict, which ends the scan at the first
 * failure. checkBinaryXml finds the text inside a binary block and passes it through the same
 * check.
 */
#include "XmlChecker.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace
{
using Verdict = XmlChecker::Verdict;

// Open elements whose names are kept for matching their closing tags; deeper
// documents are refused whatever the limit says.
constexpr int maxTrackedDepth = 256;
constexpr std::uint32_t binaryXmlMagic = 0x21324356;

bool isSpace (char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// ASCII names only: JUCE's reader then stops each name where we do.
bool isNameStart (char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':';
}

bool isNameChar (char c)
{
    return isNameStart (c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

int hexValue (char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Bytes in the strict UTF-8 sequence at p (no overlong forms, surrogates or
// code points past U+10FFFF), or 0.
std::size_t utf8Length (const unsigned char* p, const unsigned char* end)
{
    const auto c = p[0];

    if (c < 0x80)
        return 1;

    std::size_t length = 0;
    // These bound only the second byte, where overlong forms, surrogates and too large values
    // show. After 0xe0 it must be at least 0xa0; after 0xed at most 0x9f, so the bytes ed a0 80,
    // surrogate U+D800, are refused.
    unsigned char low = 0x80, high = 0xbf;

    if (c >= 0xc2 && c <= 0xdf)
        length = 2;
    else if (c >= 0xe0 && c <= 0xef)
    {
        length = 3;
        low = c == 0xe0 ? 0xa0 : 0x80;
        high = c == 0xed ? 0x9f : 0xbf;
    }
    else if (c >= 0xf0 && c <= 0xf4)
    {
        length = 4;
        low = c == 0xf0 ? 0x90 : 0x80;
        high = c == 0xf4 ? 0x8f : 0xbf;
    }
    else
        return 0;

    // The length is tested first, so a sequence cut off by the end is refused without reading past
    // it.
    if ((std::size_t) (end - p) < length || p[1] < low || p[1] > high)
        return 0;

    for (std::size_t i = 2; i < length; ++i)
        if (p[i] < 0x80 || p[i] > 0xbf)
            return 0;

    return length;
}

std::uint32_t littleEndian32 (const unsigned char* p)
{
    // Assembled byte by byte, so neither the alignment of p nor the machine's byte order matters.
    return (std::uint32_t)p[0] | ((std::uint32_t)p[1] << 8) | ((std::uint32_t)p[2] << 16) | ((std::uint32_t)p[3] << 24);
}

// Names are kept as pointers into the caller's text, not copied, so the text must outlive the
// scan. open[0] to open[depth - 1] hold the elements still to be closed.
class Scanner
{
public:
    // A depth limit of 64 is kept, while 1000 becomes 256, the size of open.
    Scanner (const char* text, std::size_t numBytes, XmlChecker::Limits limits)
        : begin (text), end (text + numBytes), p (text), maxDepth (limits.maxDepth < maxTrackedDepth ? limits.maxDepth : maxTrackedDepth)
    {
    }

    XmlChecker::Result run()
    {
        // encoding must come first: it covers the whole text without moving p, and the later steps
        // can then compare single bytes knowing that no NUL is present.
        if (encoding() && prolog() && document())
            epilogue();

        return result;
    }

private:
    struct Name
    {
        const char* start = nullptr;
        std::size_t length = 0;
    };

    const char* const begin;
    const char* const end;
    const char* p;
    const int maxDepth;
    Name open[maxTrackedDepth];
    int depth = 0;
    XmlChecker::Result result;

    // Always false, so that a step can record its verdict and stop in one return.
    bool fail (Verdict verdict, const char* at, const char* what)
    {
        result = {verdict, (std::size_t) (at - begin), what};
        return false;
    }

    bool startsWith (const char* literal) const
    {
        const auto n = std::strlen (literal);
        return (std::size_t) (end - p) >= n && std::memcmp (p, literal, n) == 0;
    }

    // Moves past the next occurrence of the literal; false when there is none.
    bool skipPast (const char* literal)
    {
        const auto n = std::strlen (literal);

        for (; (std::size_t) (end - p) >= n; ++p)
            if (std::memcmp (p, literal, n) == 0)
            {
                p += n;
                return true;
            }

        p = end;
        return false;
    }

    // Returns whether any blank was skipped.
    bool skipSpace()
    {
        const auto* from = p;

        while (p < end && isSpace (*p))
            ++p;

        return p != from;
    }

    // Every byte is UTF-8 and none is NUL (where JUCE's text would end).
    bool encoding()
    {
        const auto* bytes = reinterpret_cast<const unsigned char*> (begin);
        const auto* last = reinterpret_cast<const unsigned char*> (end);

        for (auto* b = bytes; b < last;)
        {
            if (*b == 0)
                return fail (Verdict::malformed, begin + (b - bytes), "NUL character");

            const auto n = utf8Length (b, last);

            if (n == 0)
                return fail (Verdict::notUtf8, begin + (b - bytes), "not UTF-8 text");

            b += n;
        }

        return true;
    }

    bool name (Name& out)
    {
        if (p >= end || !isNameStart (*p))
            return fail (Verdict::malformed, p, "illegal name");

        out.start = p;

        while (p < end && isNameChar (*p))
            ++p;

        out.length = (std::size_t) (p - out.start);
        return true;
    }

    // "&name;" or "&#...;" at p.
    bool reference()
    {
        const auto* at = p++;

        if (p < end && *p == '#')
        {
            ++p;
            // Just a lower-case x marks hexadecimal; in &#X41; the X is refused as a digit.
            const bool hex = p < end && *p == 'x';
            p += hex ? 1 : 0;
            std::uint32_t value = 0;
            int digits = 0;

            for (; p < end && *p != ';'; ++p, ++digits)
            {
                const int digit = hexValue (*p);

                if (digit < 0 || (!hex && digit > 9))
                    return fail (Verdict::malformed, at, "bad character reference");

                value = value * (hex ? 16 : 10) + (std::uint32_t)digit;

                // Tested after each digit, so value is at most 0x10ffff before the next
                // multiplication and cannot wrap in 32 bits. &#x41; gives 4, then 4 * 16 + 1 = 65.
                if (value > 0x10ffff)
                    return fail (Verdict::numberOutOfRange, at, "character reference out of range");
            }

            // Catches &#; and &#x;, which have no digits, and a reference cut off by the end.
            if (p >= end || digits == 0)
                return fail (Verdict::malformed, at, "bad character reference");

            ++p;
            return true;
        }

        // Each literal includes the semicolon, so &ampx; does not pass as &amp;.
        for (const char* entity : {"amp;", "lt;", "gt;", "quot;", "apos;"})
            if (startsWith (entity))
            {
                p += std::strlen (entity);
                return true;
            }

        return fail (Verdict::malformed, at, "unknown entity");
    }

    bool comment()
    {
        const auto* at = p;
        // Steps over the whole opener, so its dashes cannot serve for the closing: <!--> stays
        // open.
        p += 4;
        return skipPast ("-->") || fail (Verdict::malformed, at, "comment not closed");
    }

    bool instruction()
    {
        const auto* at = p;
        p += 2;
        return skipPast ("?>") || fail (Verdict::malformed, at, "processing instruction not closed");
    }

    // Blanks, comments and processing instructions outside the document element.
    bool misc()
    {
        for (;;)
        {
            skipSpace();

            if (startsWith ("<!--"))
            {
                if (!comment())
                    return false;
            }
            else if (startsWith ("<!"))
            {
                // A DTD makes JUCE read files it names and expand entities
                // recursively without a limit; none of our files has one.
                return fail (Verdict::documentType, p, "document type declarations are not accepted");
            }
            else if (startsWith ("<?"))
            {
                if (!instruction())
                    return false;
            }
            else
                return true;
        }
    }

    bool prolog()
    {
        // A byte-order mark is skipped only here, at the start; reported offsets still include its
        // three bytes.
        if (startsWith ("\xef\xbb\xbf"))
            p += 3;

        return misc();
    }

    bool attributeValue()
    {
        const auto* at = p;

        if (p >= end || (*p != '"' && *p != '\''))
            return fail (Verdict::malformed, p, "attribute value not quoted");

        const char quote = *p++;

        while (p < end && *p != quote)
        {
            if (*p == '<')
                return fail (Verdict::malformed, p, "'<' in an attribute value");

            if (*p == '&')
            {
                if (!reference())
                    return false;
            }
            else
                ++p;
        }

        if (p >= end)
            return fail (Verdict::malformed, at, "attribute value not closed");

        ++p;
        return true;
    }

    bool startTag()
    {
        const auto* at = p++;
        Name tag;

        if (!name (tag))
            return false;

        for (;;)
        {
            const bool spaced = skipSpace();

            if (p >= end)
                return fail (Verdict::malformed, at, "tag not closed");

            if (startsWith ("/>"))
            {
                // A self-closed element is neither counted nor stored in open; as the root it
                // leaves depth at 0, and the loop in document does not run.
                p += 2;
                return true;
            }

            if (*p == '>')
            {
                ++p;

                // The depth test must precede the store below: maxDepth is at most 256, so the
                // index stays within open.
                if (++depth > maxDepth)
                    return fail (Verdict::tooDeep, at, "nested too deep");

                open[depth - 1] = tag;
                return true;
            }

            // Attributes need a blank before them: <a b="1"c="2"> is refused at c.
            if (!spaced)
                return fail (Verdict::malformed, p, "illegal character in a tag");

            Name attribute;

            if (!name (attribute))
                return false;

            skipSpace();

            if (p >= end || *p != '=')
                return fail (Verdict::malformed, p, "expected '=' after an attribute name");

            ++p;
            skipSpace();

            if (!attributeValue())
                return false;
        }
    }

    bool endTag()
    {
        const auto* at = p;
        p += 2;
        Name tag;

        if (!name (tag))
            return false;

        // document calls this only while depth is above 0, so the index is valid.
        const auto& expected = open[depth - 1];

        // Equal lengths are required before memcmp, so it reads inside both names.
        if (tag.length != expected.length || std::memcmp (tag.start, expected.start, tag.length) != 0)
            return fail (Verdict::malformed, at, "closing tag does not match");

        skipSpace();

        if (p >= end || *p != '>')
            return fail (Verdict::malformed, at, "closing tag not closed");

        ++p;
        --depth;
        return true;
    }

    // The document element and everything inside it.
    bool document()
    {
        if (p >= end || *p != '<')
            return fail (Verdict::malformed, p, "no document element");

        if (!startTag())
            return false;

        // Ends when the root's closing tag is read. Nested elements are followed with depth and
        // open instead of recursion, so deep input uses no more stack.
        while (depth > 0)
        {
            if (p >= end)
                return fail (Verdict::malformed, p, "element not closed");

            // The order of the tests below matters: comments and CDATA also begin with <!, so they
            // must be recognised before the general refusal, and what is left is taken as a start
            // tag.
            if (*p == '&')
            {
                if (!reference())
                    return false;
            }
            else if (*p != '<')
                ++p;
            else if (startsWith ("</"))
            {
                if (!endTag())
                    return false;
            }
            else if (startsWith ("<!--"))
            {
                if (!comment())
                    return false;
            }
            else if (startsWith ("<![CDATA["))
            {
                const auto* at = p;
                p += 9;

                if (!skipPast ("]]>"))
                    return fail (Verdict::malformed, at, "CDATA section not closed");
            }
            else if (startsWith ("<!"))
                return fail (Verdict::malformed, p, "declaration inside an element");
            else if (startsWith ("<?"))
                // JUCE's reader stops advancing at one that is followed by text.
                return fail (Verdict::malformed, p, "processing instruction inside an element");
            else if (!startTag())
                return false;
        }

        return true;
    }

    bool epilogue()
    {
        if (!misc())
            return false;

        // A second root is refused here: in <a/><b/> misc stops at <b/> with text left.
        return p >= end || fail (Verdict::malformed, p, "text after the document element");
    }
};
} // namespace

XmlChecker::Result XmlChecker::check (const char* utf8, std::size_t numBytes, Limits limits)
{
    if (numBytes > limits.maxBytes)
        return {Verdict::tooLarge, limits.maxBytes, "too large"};

    return Scanner (utf8, numBytes, limits).run();
}

bool XmlChecker::isBinaryXml (const void* data, std::size_t numBytes)
{
    // The header is two four-byte fields, the mark and the text length, so a block needs a ninth
    // byte to hold text. The size test also guards the read after it.
    return data != nullptr && numBytes > 8 && littleEndian32 (static_cast<const unsigned char*> (data)) == binaryXmlMagic;
}

XmlChecker::Result XmlChecker::checkBinaryXml (const void* data, std::size_t numBytes, Limits limits)
{
    if (!isBinaryXml (data, numBytes))
        return {Verdict::malformed, 0, "not a binary XML block"};

    const auto* bytes = static_cast<const unsigned char*> (data);
    // Read as signed, so a length of 0x80000000 or more turns negative and is refused along with
    // zero.
    const auto declared = (std::int32_t)littleEndian32 (bytes + 4);

    if (declared <= 0)
        return {Verdict::malformed, 4, "no XML text"};

    // As the reader takes it: what the block holds, up to the first NUL.
    const auto* text = reinterpret_cast<const char*> (bytes + 8);
    // The smaller length wins: a 20-byte block declaring 100 gives 12, one declaring 5 gives 5.
    // isBinaryXml has ensured that numBytes - 8 is at least 1.
    const auto held = numBytes - 8 < (std::size_t)declared ? numBytes - 8 : (std::size_t)declared;
    const auto* nul = static_cast<const char*> (std::memchr (text, 0, held));
    const auto length = nul != nullptr ? (std::size_t) (nul - text) : held;

    auto result = check (text, length, limits);
    // Moves the position from text to block: a failure at text byte 3 is reported at 11.
    result.at += result.ok() ? 0 : 8;
    return result;
}
