#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// Size, nesting and number bounds for one kind of input.
struct ReadLimits
{
    juce::int64 maxBytes;
    int maxDepth;
};

// The one way the console parses JSON, XML and base64 from outside: files in
// the data folder, session files, scene banks, plug-in lists and request
// bodies. Bounds are checked on the raw text BEFORE JUCE's recursive parsers
// see it (they have no depth limit and overflow the stack), and nothing thrown
// by JUCE or the standard library leaves these functions. Any thread; no
// shared state.
class BoundedReader final
{
public:
    // Files the console writes and reads back itself ("scenes.json",
    // "last-saved-session.json", "plugins.xml", scan results, imported lists).
    static constexpr ReadLimits dataFile{512LL * 1024 * 1024, 64};
    // Session files chosen by the user: the 128 MiB of the load rule.
    static constexpr ReadLimits sessionFile{128LL * 1024 * 1024, 64};
    // HTTP request bodies (the request buffer never holds more than 64 KiB).
    static constexpr ReadLimits requestBody{65536, 16};

    struct Json
    {
        juce::var value;      // void unless ok()
        juce::String error;   // empty when the text was read and parsed
        bool refused = false; // a bound was broken (not merely bad syntax)
        bool ok() const { return error.isEmpty(); }
    };

    struct Xml
    {
        std::unique_ptr<juce::XmlElement> element; // null unless ok()
        juce::String error;
        bool refused = false;
        bool ok() const { return error.isEmpty(); }
    };

    // The bound checks alone: empty when the text keeps to the limits, else
    // why not. Used by the parsers below and by the fuzz targets.
    static juce::String checkJsonText (const char* utf8, size_t numBytes, ReadLimits limits);
    static juce::String checkXmlText (const char* utf8, size_t numBytes, ReadLimits limits);

    // A JSON object or array (as juce::JSON::parse reads one).
    static Json parseJson (const juce::String& text, ReadLimits limits);
    static Json readJsonFile (const juce::File& file, ReadLimits limits);

    // A well-formed XML document that XmlChecker accepts.
    static Xml parseXml (const juce::String& text, ReadLimits limits);
    static Xml readXmlFile (const juce::File& file, ReadLimits limits);

    // JUCE's "<byte count>.<6-bit groups>" text. False, with out emptied,
    // when the count is not plain decimal, exceeds maxBytes or is more than
    // the characters after the dot can hold; nothing is allocated before
    // that is known.
    static bool decodeBase64 (const juce::String& text, juce::MemoryBlock& out, juce::int64 maxBytes = dataFile.maxBytes);

    // A hosted plug-in's saved state, before JUCE's VST3 host reads it: in
    // JUCE's binary XML form it parses that XML without bounds and decodes the
    // base64 of its "IComponent" and "Controller" children trusting their
    // sizes, so those are checked here. Empty when it may be handed over;
    // blocks of other forms pass (the host does not parse them).
    static juce::String checkPluginState (const juce::MemoryBlock& state);
};
