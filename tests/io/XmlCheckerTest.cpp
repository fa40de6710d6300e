// The XML checker: what JUCE's writer produces passes; what could make JUCE's
// parser loop, recurse without end or misread is refused with a reason.

#include "io/XmlChecker.h"
#include "io/BoundedReader.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

namespace
{
using Verdict = XmlChecker::Verdict;
constexpr XmlChecker::Limits limits{1 << 20, 64};

XmlChecker::Result check (const std::string& text, XmlChecker::Limits l = limits)
{
    return XmlChecker::check (text.data(), text.size(), l);
}

// Every ASCII character, a few others and line ends: what a plug-in name or a
// state value may hold.
juce::String awkwardText()
{
    juce::String s;

    for (juce::juce_wchar c = 1; c < 128; ++c)
        s << juce::String::charToString (c);

    return s + juce::String::fromUTF8 ("\xc3\xa9 \xe2\x88\x9e \xf0\x9f\x8e\x9b") + "\r\n<&>\"'";
}
} // namespace

TEST (XmlChecker, instructionsInsideAnElementAreRefusedWhereJuceWouldLoopForEver)
{
    // JUCE 7.0.5 never returns from the first three: its child reader steps
    // back over the instruction and never advances.
    for (const char* text :
         {"<a><?p?>t</a>", "<a> <?p?> t</a>", "<a><b><?p?>&amp;</b></a>", "<a><?p?></a>", "<a><?xml version=\"1.0\"?><b/></a>"})
    {
        const auto r = check (text);
        EXPECT_EQ (r.verdict, Verdict::malformed) << text;
        EXPECT_STREQ (r.what, "processing instruction inside an element") << text;
    }

    // The input that the known-plug-in list fuzzer found.
    const juce::File kept (VELK_FUZZ_CORPUS "/fuzz_known_plugins/instruction-then-text-loops-for-ever.xml");
    juce::MemoryBlock data;
    ASSERT_TRUE (kept.loadFileAsData (data));
    EXPECT_FALSE (XmlChecker::check (static_cast<const char*> (data.getData()), data.getSize(), limits).ok());

    // Outside the document element they are harmless and read as JUCE reads them.
    const auto prolog = check ("\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<?style a?><!-- c -->\n<a/>\n<!-- e --><?p?>\n");
    EXPECT_TRUE (prolog.ok()) << prolog.what;
}

TEST (XmlChecker, malformedDocumentsAreRefusedWithWhereAndWhy)
{
    const struct
    {
        std::string text;
        Verdict verdict;
        const char* what;
        size_t at;
    } cases[] = {
        {"", Verdict::malformed, "no document element", 0},
        {"  just text", Verdict::malformed, "no document element", 2},
        {"<a>", Verdict::malformed, "element not closed", 3},
        {"<a><b></a></b>", Verdict::malformed, "closing tag does not match", 6},
        {"<ab></a>", Verdict::malformed, "closing tag does not match", 4},
        {"<a></a", Verdict::malformed, "closing tag not closed", 3},
        {"<a x=1/>", Verdict::malformed, "attribute value not quoted", 5},
        {"<a x/>", Verdict::malformed, "expected '=' after an attribute name", 4},
        {"<a x=\"1\"y=\"2\"/>", Verdict::malformed, "illegal character in a tag", 8},
        {"<a x=\"1\" ?>", Verdict::malformed, "illegal name", 9},
        {"<a x=\"1/>", Verdict::malformed, "attribute value not closed", 5},
        {"<a x=\"<b>\"/>", Verdict::malformed, "'<' in an attribute value", 6},
        {"<a x=\"1\"", Verdict::malformed, "tag not closed", 0},
        {"< a/>", Verdict::malformed, "illegal name", 1},
        {"<1a/>", Verdict::malformed, "illegal name", 1},
        {"<a>R&D</a>", Verdict::malformed, "unknown entity", 4},
        {"<a>&AMP;</a>", Verdict::malformed, "unknown entity", 3},
        {"<a>&#;</a>", Verdict::malformed, "bad character reference", 3},
        {"<a>&#12a;</a>", Verdict::malformed, "bad character reference", 3},
        {"<a>&#x41</a>", Verdict::malformed, "bad character reference", 3},
        {"<a/><b/>", Verdict::malformed, "text after the document element", 4},
        {"<a/>junk", Verdict::malformed, "text after the document element", 4},
        {"<a><!-- x</a>", Verdict::malformed, "comment not closed", 3},
        {"<a><![CDATA[x</a>", Verdict::malformed, "CDATA section not closed", 3},
        {"<a><!ENTITY e \"x\"></a>", Verdict::malformed, "declaration inside an element", 3},
        {"<?xml version=\"1.0\"", Verdict::malformed, "processing instruction not closed", 0},
        {std::string ("<a>\0</a>", 8), Verdict::malformed, "NUL character", 3},
        {"<a>\xff</a>", Verdict::notUtf8, "not UTF-8 text", 3},
        {"<a>\xc0\xaf</a>", Verdict::notUtf8, "not UTF-8 text", 3},         // overlong '/'
        {"<a>\xed\xa0\x80</a>", Verdict::notUtf8, "not UTF-8 text", 3},     // a surrogate
        {"<a>\xf4\x90\x80\x80</a>", Verdict::notUtf8, "not UTF-8 text", 3}, // past U+10FFFF
        {"<a>\xe2\x82", Verdict::notUtf8, "not UTF-8 text", 3},             // cut short
        {"<!DOCTYPE a [<!ENTITY e \"&e;&e;\">]><a>&e;</a>", Verdict::documentType, "document type declarations are not accepted", 0},
        {"<a>&#x110000;</a>", Verdict::numberOutOfRange, "character reference out of range", 3},
        {"<a>&#99999999999;</a>", Verdict::numberOutOfRange, "character reference out of range", 3},
    };

    for (const auto& c : cases)
    {
        const auto r = check (c.text);
        EXPECT_EQ (r.verdict, c.verdict) << c.text;
        EXPECT_STREQ (r.what, c.what) << c.text;
        EXPECT_EQ (r.at, c.at) << c.text;
        EXPECT_EQ (r.brokeABound(), c.verdict != Verdict::malformed && c.verdict != Verdict::notUtf8) << c.text;
    }
}

TEST (XmlChecker, sizeAndNestingAreBoundedWhateverTheLimitSays)
{
    const auto nested = [] (int depth)
    { return juce::String::repeatedString ("<a>", depth) + juce::String::repeatedString ("</a>", depth); };

    EXPECT_TRUE (check (nested (64).toStdString()).ok());
    const auto deeper = check (nested (65).toStdString());
    EXPECT_EQ (deeper.verdict, Verdict::tooDeep);
    EXPECT_EQ (deeper.at, 64u * 3);

    // Self-closing elements open no level.
    EXPECT_TRUE (
        check ((juce::String::repeatedString ("<a>", 64) + "<b/>" + juce::String::repeatedString ("</a>", 64)).toStdString()).ok());

    // Closing tags are matched by name at every level the checker tracks.
    EXPECT_EQ (check (nested (100000).toStdString(), {10 << 20, 1000000}).verdict, Verdict::tooDeep);
    EXPECT_TRUE (check (nested (256).toStdString(), {1 << 20, 1000}).ok());

    const std::string text = "<a>" + std::string (100, 'x') + "</a>";
    EXPECT_TRUE (check (text, {text.size(), 64}).ok());
    const auto large = check (text, {text.size() - 1, 64});
    EXPECT_EQ (large.verdict, Verdict::tooLarge);
    EXPECT_TRUE (large.brokeABound());
}

TEST (XmlChecker, whatJucesWriterProducesIsAccepted)
{
    juce::XmlElement root ("KNOWNPLUGINS");
    auto* plugin = root.createNewChildElement ("PLUGIN");
    plugin->setAttribute ("name", awkwardText());
    plugin->setAttribute ("descriptiveName", "");
    plugin->setAttribute ("file", "/opt/vst3/A & B's \"Rack\".vst3");
    plugin->addTextElement (awkwardText());
    auto* cdata = root.createNewChildElement ("NOTE");
    cdata->addChildElement (juce::XmlElement::createTextElement ("x < y"));

    for (const auto& format :
         {juce::XmlElement::TextFormat(), juce::XmlElement::TextFormat().singleLine(), juce::XmlElement::TextFormat().withoutHeader()})
    {
        const auto text = root.toString (format);
        const auto r = XmlChecker::check (text.toRawUTF8(), text.getNumBytesAsUTF8(), limits);
        EXPECT_TRUE (r.ok()) << r.what << " at " << r.at << " in " << text;
    }

    // The known-plug-in list as JUCE writes it, and a parameter tree's state.
    juce::KnownPluginList list;
    juce::PluginDescription d;
    d.name = awkwardText();
    d.pluginFormatName = "VST3";
    d.fileOrIdentifier = "/opt/vst3/x.vst3";
    d.category = "Fx|EQ";
    list.addType (d);
    list.addToBlacklist ("/opt/vst3/<broken>.vst3");
    const auto listText = list.createXml()->toString();
    EXPECT_TRUE (XmlChecker::check (listText.toRawUTF8(), listText.getNumBytesAsUTF8(), limits).ok()) << listText;

    juce::ValueTree state ("Vantor");
    state.appendChild (juce::ValueTree ("PARAM", {{"id", "band1Gain"}, {"value", -3.5}}), nullptr);
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*state.createXml(), block);
    EXPECT_TRUE (XmlChecker::checkBinaryXml (block.getData(), block.getSize(), XmlChecker::pluginState).ok());
}

TEST (XmlChecker, binaryXmlBlocksAreReadAsJuceReadsThem)
{
    const auto block = [] (const std::string& text, int declared)
    {
        juce::MemoryOutputStream out;
        out.writeInt (0x21324356);
        out.writeInt (declared);
        out.write (text.data(), text.size());
        return out.getMemoryBlock();
    };
    const auto verdictOf = [] (const juce::MemoryBlock& b)
    { return XmlChecker::checkBinaryXml (b.getData(), b.getSize(), XmlChecker::pluginState).verdict; };

    // The length counts; what follows it or a NUL inside is not read.
    EXPECT_EQ (verdictOf (block ("<a/>junk", 4)), Verdict::wellFormed);
    EXPECT_EQ (verdictOf (block (std::string ("<a/>\0<", 6), 6)), Verdict::wellFormed);
    EXPECT_EQ (verdictOf (block ("<a></a>", 5)), Verdict::malformed);
    // A length past the block's end reads what the block holds.
    EXPECT_EQ (verdictOf (block ("<a/>", 1000)), Verdict::wellFormed);
    EXPECT_EQ (verdictOf (block ("<a/>", 0)), Verdict::malformed);
    EXPECT_EQ (verdictOf (block ("<a/>", -1)), Verdict::malformed);
    EXPECT_EQ (verdictOf (block ("<a>\xfe</a>", 8)), Verdict::notUtf8);

    const auto deep = (juce::String::repeatedString ("<a>", 200000) + juce::String::repeatedString ("</a>", 200000)).toStdString();
    const auto refused = XmlChecker::checkBinaryXml (block (deep, (int)deep.size()).getData(), deep.size() + 8, XmlChecker::pluginState);
    EXPECT_EQ (refused.verdict, Verdict::tooLarge);
    const auto nested = XmlChecker::checkBinaryXml (block (deep, (int)deep.size()).getData(), deep.size() + 8, {1 << 22, 64});
    EXPECT_EQ (nested.verdict, Verdict::tooDeep);
    EXPECT_EQ (nested.at, 8u + 64 * 3) << "offsets count from the block's start";

    EXPECT_FALSE (XmlChecker::isBinaryXml ("CcnKxxxxxxxx", 12));
    EXPECT_FALSE (XmlChecker::isBinaryXml (nullptr, 0));
    EXPECT_EQ (XmlChecker::checkBinaryXml ("VC2!", 4, XmlChecker::pluginState).verdict, Verdict::malformed);
}

TEST (BoundedXml, malformedTextIsNotXmlWithTheCheckersReason)
{
    const auto r = BoundedReader::parseXml ("<KNOWNPLUGINS><PLUGIN name=\"A\"/><?p?>x</KNOWNPLUGINS>", BoundedReader::dataFile);
    EXPECT_FALSE (r.ok());
    EXPECT_FALSE (r.refused);
    EXPECT_EQ (r.error, "not XML: processing instruction inside an element (byte 32)");
    EXPECT_EQ (r.element, nullptr);
}
