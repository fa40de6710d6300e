#include "BoundedReader.h"
#include "XmlChecker.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <exception>
#include <limits>

namespace
{
juce::String sizeError (juce::int64 maxBytes)
{
    return "larger than " + juce::String (maxBytes) + " bytes";
}

juce::String depthError (int maxDepth, size_t at)
{
    return "nested deeper than " + juce::String (maxDepth) + " levels (byte " + juce::String ((juce::int64)at) + ")";
}

juce::String numberError (size_t at)
{
    return "number out of range (byte " + juce::String ((juce::int64)at) + ")";
}

bool isDigit (char c)
{
    return c >= '0' && c <= '9';
}
bool isSpace (char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// One JSON number at p (after any '-' and blanks). JUCE reads integers into a
// 64-bit value without an overflow check and exponents into an int, so both
// wrap silently into plausible wrong values: refuse them here.
const char* checkJsonNumber (const char* p, const char* end, juce::String& error, size_t at)
{
    uint64_t magnitude = 0;
    bool overflow = false;

    for (; p < end && isDigit (*p); ++p)
    {
        const auto digit = (uint64_t)(*p - '0');

        if (magnitude > ((uint64_t)std::numeric_limits<int64_t>::max() - digit) / 10)
            overflow = true;
        else
            magnitude = magnitude * 10 + digit;
    }

    // JUCE gathers the digits before a point or exponent in a 64-bit integer
    // too, before it reads the number again as a double: an overflow there is
    // undefined even when the integer is thrown away.
    if (overflow)
    {
        error = numberError (at);
        return p;
    }

    const bool isFloat = p < end && (*p == '.' || *p == 'e' || *p == 'E');

    if (!isFloat)
        return p;

    if (*p == '.')
        for (++p; p < end && isDigit (*p); ++p)
        {
        }

    if (p < end && (*p == 'e' || *p == 'E'))
    {
        ++p;

        if (p < end && (*p == '+' || *p == '-'))
            ++p;

        int significant = 0;

        for (bool leading = true; p < end && isDigit (*p); ++p)
        {
            leading = leading && *p == '0';
            significant += leading ? 0 : 1;
        }

        // Beyond 9999 every double is 0 or infinite anyway; longer exponents wrap.
        if (significant > 4)
            error = numberError (at);
    }

    return p;
}

// Returns the position after a JUCE string literal opened by quote at p.
const char* skipJsonString (const char* p, const char* end, char quote)
{
    for (++p; p < end; ++p)
    {
        if (*p == '\\')
            ++p;
        else if (*p == quote)
            return p + 1;
    }

    return end;
}

juce::String describe (const XmlChecker::Result& checked, ReadLimits limits)
{
    switch (checked.verdict)
    {
    case XmlChecker::Verdict::wellFormed:
        return {};
    case XmlChecker::Verdict::tooLarge:
        return sizeError (limits.maxBytes);
    case XmlChecker::Verdict::tooDeep:
        return depthError (limits.maxDepth, checked.at);
    case XmlChecker::Verdict::numberOutOfRange:
        return numberError (checked.at);
    case XmlChecker::Verdict::documentType:
    case XmlChecker::Verdict::notUtf8:
        return checked.what;
    case XmlChecker::Verdict::malformed:
        break;
    }

    return juce::String ("not XML: ") + checked.what + " (byte " + juce::String ((juce::int64)checked.at) + ")";
}

// Runs a reading step; whatever JUCE or the standard library throws becomes
// the step's error text instead of ending the program.
template <typename Step> juce::String guarded (Step&& step)
{
    try
    {
        return step();
    }
    catch (const std::bad_alloc&)
    {
        return "not enough memory to read it";
    }
    catch (const std::exception& e)
    {
        return juce::String ("could not be read: ") + e.what();
    }
    catch (...)
    {
        return "could not be read";
    }
}

// A file's text (byte-order marks and UTF-16 honoured), measured before and
// while it is read. tooLarge tells a broken size bound from other failures.
juce::String readText (const juce::File& file, ReadLimits limits, juce::String& text, bool& tooLarge)
{
    if (!file.existsAsFile())
        return "file not found";

    tooLarge = file.getSize() > limits.maxBytes;

    if (tooLarge)
        return sizeError (limits.maxBytes);

    juce::FileInputStream in (file);

    if (!in.openedOk())
        return "file cannot be opened";

    juce::MemoryBlock data;

    // The file may grow between the size check and the read: never take more.
    in.readIntoMemoryBlock (data, (ssize_t)limits.maxBytes + 1);
    tooLarge = (juce::int64)data.getSize() > limits.maxBytes;

    if (tooLarge)
        return sizeError (limits.maxBytes);

    // JUCE's XML reader trusts its text to be UTF-8: stray 0xFF bytes make it
    // step past the text's end or loop for ever. UTF-16 with its mark is converted.
    const auto* bytes = static_cast<const unsigned char*> (data.getData());
    const bool utf16 = data.getSize() >= 2 && ((bytes[0] == 0xff && bytes[1] == 0xfe) || (bytes[0] == 0xfe && bytes[1] == 0xff));

    if (!utf16 && !juce::CharPointer_UTF8::isValidString (static_cast<const char*> (data.getData()), (int)data.getSize()))
        return "not UTF-8 text";

    // JUCE's decoder reads one character past a text that is only a byte-order
    // mark: end the block with NULs that it may read.
    const auto size = (int)data.getSize();
    data.append ("\0\0", 2);
    text = juce::String::createStringFromData (data.getData(), size);
    return {};
}

// Reads a file's text within the limits, then parses it with parse.
template <typename Result, typename Parse> Result readThenParse (const juce::File& file, ReadLimits limits, Parse&& parse)
{
    Result result;
    juce::String text;
    bool tooLarge = false;
    result.error = guarded ([&] { return readText (file, limits, text, tooLarge); });

    if (result.error.isNotEmpty())
    {
        result.refused = tooLarge;
        return result;
    }

    return parse (text, limits);
}
} // namespace

juce::String BoundedReader::checkJsonText (const char* text, size_t numBytes, ReadLimits limits)
{
    if ((juce::int64)numBytes > limits.maxBytes)
        return sizeError (limits.maxBytes);

    const char* const begin = text;
    const char* const end = text + numBytes;
    int depth = 0;
    juce::String error;

    for (const char* p = begin; p < end && error.isEmpty();)
    {
        const char c = *p;

        if (c == '"' || c == '\'')
        {
            p = skipJsonString (p, end, c);
        }
        else if (c == '{' || c == '[')
        {
            if (++depth > limits.maxDepth)
                return depthError (limits.maxDepth, (size_t)(p - begin));

            ++p;
        }
        else if (c == '}' || c == ']')
        {
            depth = std::max (0, depth - 1);
            ++p;
        }
        else if (c == '-' || isDigit (c))
        {
            const auto at = (size_t)(p - begin);

            if (c == '-')
                for (++p; p < end && isSpace (*p); ++p)
                {
                }

            // JUCE turns "-x" into a number made of the character's code.
            if (p >= end || !isDigit (*p))
                return "malformed number (byte " + juce::String ((juce::int64)at) + ")";

            p = checkJsonNumber (p, end, error, at);
        }
        else if (juce::CharacterFunctions::isLetter ((juce::juce_wchar) (unsigned char)c))
        {
            // true, false, null or a syntax error: a bare word, never a number.
            while (p < end && (juce::CharacterFunctions::isLetterOrDigit ((juce::juce_wchar) (unsigned char)*p)))
                ++p;
        }
        else
        {
            ++p;
        }
    }

    return error;
}

juce::String BoundedReader::checkXmlText (const char* text, size_t numBytes, ReadLimits limits)
{
    return describe (XmlChecker::check (text, numBytes, {(size_t)limits.maxBytes, limits.maxDepth}), limits);
}

BoundedReader::Json BoundedReader::parseJson (const juce::String& text, ReadLimits limits)
{
    Json result;
    result.error = guarded (
        [&]() -> juce::String
        {
            if (auto bound = checkJsonText (text.toRawUTF8(), text.getNumBytesAsUTF8(), limits); bound.isNotEmpty())
            {
                result.refused = true;
                return bound;
            }

            juce::var parsed;

            if (auto r = juce::JSON::parse (text, parsed); r.failed())
                return "not JSON: " + r.getErrorMessage();

            if (!(parsed.isObject() || parsed.isArray()))
                return "not JSON: empty";

            result.value = parsed;
            return {};
        });

    if (!result.ok())
        result.value = juce::var();

    return result;
}

BoundedReader::Json BoundedReader::readJsonFile (const juce::File& file, ReadLimits limits)
{
    return readThenParse<Json> (file, limits, &BoundedReader::parseJson);
}

BoundedReader::Xml BoundedReader::parseXml (const juce::String& text, ReadLimits limits)
{
    Xml result;
    result.error = guarded (
        [&]() -> juce::String
        {
            const auto checked = XmlChecker::check (text.toRawUTF8(), text.getNumBytesAsUTF8(), {(size_t)limits.maxBytes, limits.maxDepth});

            if (!checked.ok())
            {
                result.refused = checked.brokeABound();
                return describe (checked, limits);
            }

            juce::XmlDocument document (text);
            result.element = document.getDocumentElement();

            if (result.element == nullptr)
                return "not XML: " + (document.getLastParseError().isNotEmpty() ? document.getLastParseError() : juce::String ("empty"));

            return {};
        });

    if (!result.ok())
        result.element.reset();

    return result;
}

BoundedReader::Xml BoundedReader::readXmlFile (const juce::File& file, ReadLimits limits)
{
    return readThenParse<Xml> (file, limits, &BoundedReader::parseXml);
}

bool BoundedReader::decodeBase64 (const juce::String& text, juce::MemoryBlock& out, juce::int64 maxBytes)
{
    out.reset();
    const char* const begin = text.toRawUTF8();
    const char* const end = begin + text.getNumBytesAsUTF8();
    const char* dot = begin;

    while (dot < end && *dot != '.')
        ++dot;

    if (dot == begin || dot == end || dot - begin > 12)
        return false;

    juce::int64 declared = 0;

    for (const char* p = begin; p < dot; ++p)
    {
        if (!isDigit (*p))
            return false;

        declared = declared * 10 + (*p - '0');
    }

    // JUCE's decoder takes every character from '+' to 'z' as one 6-bit group
    // (and skips the others), so that is what the text can hold.
    juce::int64 groups = 0;

    for (const char* p = dot + 1; p < end; ++p)
        if (*p >= '+' && *p <= 'z')
            ++groups;

    if (declared > maxBytes || declared > groups * 6 / 8)
        return false;

    bool decoded = false;
    const auto error = guarded (
        [&]
        {
            decoded = out.fromBase64Encoding (text);
            return juce::String();
        });

    if (!decoded || error.isNotEmpty() || out.getSize() != (size_t)declared)
    {
        out.reset();
        return false;
    }

    return true;
}

juce::String BoundedReader::checkPluginState (const juce::MemoryBlock& state)
{
    if (!XmlChecker::isBinaryXml (state.getData(), state.getSize()))
        return {};

    const auto checked = XmlChecker::checkBinaryXml (state.getData(), state.getSize(), {(size_t)dataFile.maxBytes, dataFile.maxDepth});

    if (!checked.ok())
        return describe (checked, dataFile);

    return guarded (
        [&]() -> juce::String
        {
            const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int)state.getSize());

            if (xml == nullptr || !xml->hasTagName ("VST3PluginState"))
                return {};

            for (const auto* name : {"IComponent", "Controller"})
                if (auto* child = xml->getChildByName (name))
                {
                    juce::MemoryBlock decoded;

                    if (!decodeBase64 (child->getAllSubText(), decoded))
                        return juce::String (name) + " state is not valid base64";
                }

            return {};
        });
}
