#pragma once

#include <cstddef>

// Decides whether an XML text may be handed to JUCE's XML parser. JUCE 7.0.5's
// parser recurses without a depth limit, expands DTD entities without one, and
// loops for ever on a processing instruction followed by text inside an
// element; it also accepts much that is not XML. This scanner accepts only
// well-formed documents (legal ASCII names, quoted attribute values, known
// references, tags closed in order, one document element, strict UTF-8) within
// a size and a nesting bound, with no DTD and no processing instruction inside
// an element. Plain C++ without JUCE, so the console and both plug-ins link
// the same code. Any thread; no shared state, nothing allocated.
class XmlChecker final
{
public:
    struct Limits
    {
        std::size_t maxBytes;
        int maxDepth; // open (not self-closing) elements
    };

    // A plug-in's own state: a few kilobytes with two levels of elements.
    static constexpr Limits pluginState{1 << 20, 64};

    enum class Verdict
    {
        wellFormed,
        tooLarge,
        tooDeep,
        numberOutOfRange,
        documentType,
        notUtf8,
        malformed
    };

    struct Result
    {
        Verdict verdict = Verdict::wellFormed;
        std::size_t at = 0;    // byte offset of the problem
        const char* what = ""; // what is wrong, for messages

        bool ok() const { return verdict == Verdict::wellFormed; }
        // A bound or a refused construct, as opposed to text that is simply not XML.
        bool brokeABound() const { return !ok() && verdict != Verdict::malformed && verdict != Verdict::notUtf8; }
    };

    static Result check (const char* utf8, std::size_t numBytes, Limits limits);

    // True when the block starts as JUCE's binary XML does (the form of
    // copyXmlToBinary: a magic number and a length before the text).
    static bool isBinaryXml (const void* data, std::size_t numBytes);

    // The text of a binary XML block exactly as getXmlFromBinary would take it,
    // checked. A block of another form is malformed.
    static Result checkBinaryXml (const void* data, std::size_t numBytes, Limits limits);
};
