// The bounded reader: hostile JSON, XML and base64 are refused with a reason
// before JUCE's parsers see them, and what our own files hold still reads.

#include "io/BoundedReader.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace
{

// Gives "[[]]" for 2. The text is valid JSON at each depth, so its nesting is the only thing that
// can be wrong with it.
juce::String nestedJson (int depth)
{
    return juce::String::repeatedString ("[", depth) + juce::String::repeatedString ("]", depth);
}

juce::String nestedXml (int depth)
{
    return "<?xml version=\"1.0\"?>" + juce::String::repeatedString ("<a x=\"1\">", depth) + juce::String::repeatedString ("</a>", depth);
}

// The null line ending leaves the text unchanged and no byte-order mark is added, so for plain
// ASCII the file size equals the text length.
juce::File writeFile (const juce::String& name, const juce::String& text)
{
    auto f = velktest::testHome().getChildFile (name);
    EXPECT_TRUE (f.replaceWithText (text, false, false, nullptr));
    return f;
}
} // namespace

// The refused flag marks input stopped by a limit, and the value stays void so that nothing
// half-read is used. At 200000 levels a parser that recurses for each one could exhaust the stack,
// so the depth must be found before parsing.
TEST (BoundedJson, nestingUpToTheLimitReadsAndOneLevelMoreIsRefused)
{
    struct Case
    {
        ReadLimits limits;
        int depth;
        bool ok;
    };

    for (const auto& c :
         {Case{BoundedReader::dataFile, 64, true}, Case{BoundedReader::dataFile, 65, false}, Case{BoundedReader::requestBody, 16, true},
          Case{BoundedReader::requestBody, 17, false}, Case{BoundedReader::dataFile, 200000, false}})
    {
        const auto r = BoundedReader::parseJson (nestedJson (c.depth), c.limits);
        EXPECT_EQ (r.ok(), c.ok) << c.depth << ": " << r.error;
        EXPECT_EQ (r.refused, !c.ok) << c.depth;

        if (!c.ok)
        {
            EXPECT_TRUE (r.error.contains ("nested deeper than " + juce::String (c.limits.maxDepth))) << r.error;
            EXPECT_TRUE (r.value.isVoid());
        }
    }
}

// The first string holds 1000 brackets against a limit of 16 levels. In the single-quoted one the
// escaped quote does not end the string, so the brackets after it are still text.
TEST (BoundedJson, bracketsInsideStringsDoNotCountAsNesting)
{
    const auto text = "{\"a\": \"" + juce::String::repeatedString ("[{", 500) + "\", \"b\": '\\'[[[', \"c\": [1, 2]}";
    const auto r = BoundedReader::parseJson (text, BoundedReader::requestBody);
    ASSERT_TRUE (r.ok()) << r.error;
    EXPECT_EQ (r.value["a"].toString().length(), 1000);
    EXPECT_EQ (r.value["c"][1], juce::var (2));
}

// Integer digits must fit 64 bits: 9223372036854775807 passes and one more is refused, even where
// an exponent makes the value small, as in 44444444444444444444e-5. Exponents are checked too:
// 4294967298 would wrap to 2 in 32 bits and turn the number into 100. Leading zeros in an exponent
// do no harm.
TEST (BoundedJson, numbersThatJuceWouldWrapIntoWrongValuesAreRefused)
{
    struct Case
    {
        const char* text;
        bool ok;
    };

    // 18446744073709551691 wraps to 75 in a 64-bit integer: a fader at 0 dB.
    for (const auto& c : {Case{"{\"fader\": 18446744073709551691}", false}, Case{"{\"v\": 9223372036854775807}", true},
                          Case{"{\"v\": -9223372036854775807}", true}, Case{"{\"v\": 9223372036854775808}", false},
                          Case{"{\"v\": 1e4294967298}", false}, Case{"{\"v\": 1e-99999}", false}, Case{"{\"v\": 1.5e308}", true},
                          Case{"{\"v\": 2.5e-0000000000005}", true}, Case{"{\"v\": 1e400}", true}, Case{"{\"v\": -a}", false},
                          Case{"{\"v\": - 3}", true}, Case{"[0.123456789012345, -90, 1e-7]", true},
                          // JUCE reads the digits before a point or exponent as an integer first.
                          Case{"{\"v\": 9223372036854775807.5}", true}, Case{"{\"v\": 9223372036854775808.5}", false},
                          Case{"{\"v\": 44444444444444444444e-5}", false}, Case{"{\"v\": 1.0e25}", true}})
    {
        const auto r = BoundedReader::parseJson (c.text, BoundedReader::dataFile);
        EXPECT_EQ (r.ok(), c.ok) << c.text << ": " << r.error;
    }

    // A double that overflows is not an error, so an ok result can still hold infinity.
    EXPECT_EQ ((double)BoundedReader::parseJson ("{\"v\": 1e400}", BoundedReader::dataFile).value["v"],
               std::numeric_limits<double>::infinity());
}

TEST (BoundedJson, sizeSyntaxAndMissingFilesAreErrorsNotValues)
{
    auto limits = BoundedReader::requestBody;
    limits.maxBytes = 10;
    // Eleven bytes against a limit of 10; the nine of the next line pass.
    EXPECT_TRUE (BoundedReader::parseJson ("[1,2,3,4,5]", limits).refused);
    EXPECT_TRUE (BoundedReader::parseJson ("[1,2,3,4]", limits).ok());

    // Broken syntax fails without setting refused, so callers can tell damaged text from input
    // over a limit. A bare number or string at the top level counts as an error as well.
    for (const char* bad : {"", "   ", "42", "\"text\"", "{\"a\":", "{'a': 1}", "nul"})
    {
        const auto r = BoundedReader::parseJson (bad, BoundedReader::dataFile);
        EXPECT_FALSE (r.ok()) << bad;
        EXPECT_FALSE (r.refused) << bad;
        EXPECT_TRUE (r.value.isVoid()) << bad;
    }

    EXPECT_EQ (BoundedReader::readJsonFile (velktest::testHome().getChildFile ("none.json"), BoundedReader::dataFile).error,
               "file not found");
}

TEST (BoundedJson, filesAreMeasuredBeforeTheyAreRead)
{
    ReadLimits small{100, 64};
    // This is 1 + 200 + 2 = 203 bytes of valid JSON, one level deep, so only the size limit can
    // refuse it.
    const auto big = writeFile ("big.json", "[" + juce::String::repeatedString ("1,", 100) + "1]");
    const auto r = BoundedReader::readJsonFile (big, small);
    EXPECT_TRUE (r.refused);
    EXPECT_EQ (r.error, "larger than 100 bytes");

    // A byte-order mark and CR LF line ends, as other editors leave them.
    const auto bom = velktest::testHome().getChildFile ("bom.json");
    ASSERT_TRUE (bom.replaceWithText ("{\r\n  \"a\": [1, 2]\r\n}", false, true, "\r\n"));
    const auto withBom = BoundedReader::readJsonFile (bom, BoundedReader::dataFile);
    ASSERT_TRUE (withBom.ok()) << withBom.error;
    EXPECT_EQ (withBom.value["a"][1], juce::var (2));
}

TEST (BoundedXml, nestingIsCountedByOpenTagsAndRefusedPastTheLimit)
{
    for (const auto& [depth, ok] : {std::pair{64, true}, {65, false}, {100000, false}})
    {
        const auto r = BoundedReader::parseXml (nestedXml (depth), BoundedReader::dataFile);
        EXPECT_EQ (r.ok(), ok) << depth << ": " << r.error;
        EXPECT_EQ (r.element == nullptr, !ok);
    }

    // Self-closing tags, comments, CDATA and '>' inside attribute values add no level.
    const auto flat = "<KNOWNPLUGINS>" + juce::String::repeatedString ("<PLUGIN name=\"a>b\"/><!-- <x><y> --><![CDATA[<z><z>]]>", 1000) +
                      "</KNOWNPLUGINS>";
    // The root uses up the only level, so a single miscounted tag in the 1000 groups would cause a
    // refusal.
    auto limits = BoundedReader::dataFile;
    limits.maxDepth = 1;
    const auto r = BoundedReader::parseXml (flat, limits);
    ASSERT_TRUE (r.ok()) << r.error;
    int plugins = 0;

    // Comparing the whole name shows that the quoted '>' did not end the tag early.
    for (auto* e : r.element->getChildWithTagNameIterator ("PLUGIN"))
        plugins += e->getStringAttribute ("name") == "a>b" ? 1 : 0;

    EXPECT_EQ (plugins, 1000);
}

TEST (BoundedXml, documentTypeDeclarationsAndHugeCharacterReferencesAreRefused)
{
    // A DTD naming a file would make JUCE read it; a self-referencing entity recurses forever.
    const auto secret = writeFile ("secret.txt", "PRIVATE");
    // The last text asks for the number one past U+10FFFF, the highest Unicode code point, which
    // is accepted further down.
    for (const auto& text : {"<!DOCTYPE r SYSTEM \"" + secret.getFullPathName() + "\"><r>&e;</r>",
                             juce::String ("<!DOCTYPE r [<!ENTITY e \"&e;\">]><r>&e;</r>"), juce::String ("<r a=\"&#99999999999;\"/>"),
                             juce::String ("<r>&#x110000;</r>")})
    {
        const auto r = BoundedReader::parseXml (text, BoundedReader::dataFile);
        EXPECT_FALSE (r.ok()) << text;
        EXPECT_TRUE (r.refused) << text;
    }

    const auto fine = BoundedReader::parseXml ("<r a=\"&#65;&#x42;&amp;\">&#x10FFFF;</r>", BoundedReader::dataFile);
    ASSERT_TRUE (fine.ok()) << fine.error;
    EXPECT_EQ (fine.element->getStringAttribute ("a"), "AB&");

    const auto notXml = BoundedReader::parseXml ("just text", BoundedReader::dataFile);
    EXPECT_FALSE (notXml.ok());
    EXPECT_FALSE (notXml.refused);
}

// JUCE writes the byte count in decimal, a point, then characters of 6 bits each. The count has to
// fit the text: "4.AA" claims 4 bytes, but its 12 bits hold only one.
TEST (BoundedBase64, sizesAreCheckedAgainstWhatTheTextCanHold)
{
    juce::MemoryBlock original ("plug-in state \x01\x02\xff", 17);
    const auto encoded = original.toBase64Encoding();

    juce::MemoryBlock decoded;
    ASSERT_TRUE (BoundedReader::decodeBase64 (encoded, decoded));
    EXPECT_EQ (decoded, original);
    ASSERT_TRUE (BoundedReader::decodeBase64 ("0.", decoded));
    EXPECT_EQ (decoded.getSize(), 0u);

    // "-1" asks JUCE for (size_t)-1 bytes; the others claim more than they carry.
    for (const char* bad : {"-1.AAAA", "4294967295.AAAA", "2000000000.AAAA", "99999999999999999999.A", "4.AA", "18.", "abc.AAAA", " 1.AA",
                            "1 .AA", ".AAAA", "17", ""})
    {
        // Refilled for each case, so the size check below proves that a failed decode empties the
        // block.
        decoded = original;
        EXPECT_FALSE (BoundedReader::decodeBase64 (bad, decoded)) << bad;
        EXPECT_EQ (decoded.getSize(), 0u) << bad;
    }

    // The third argument caps the decoded size and is inclusive: the 17 bytes fail at 16 and pass
    // at 17.
    EXPECT_FALSE (BoundedReader::decodeBase64 (encoded, decoded, 16));
    EXPECT_TRUE (BoundedReader::decodeBase64 (encoded, decoded, 17));
}

TEST (BoundedPluginState, hostStatesAreCheckedWhereJucesVst3HostWouldParseOrDecodeThemUnbounded)
{
    // The extra XML goes in after the Controller element but still inside the root, so it starts
    // at level 2.
    const auto hostState = [] (const juce::String& component, const juce::String& controller, const juce::String& inside = {})
    {
        const auto text = "<VST3PluginState><IComponent>" + component + "</IComponent><Controller>" + controller + "</Controller>" +
                          inside + "</VST3PluginState>";
        return velktest::binaryXmlBlock (text.toStdString());
    };
    const auto own = juce::MemoryBlock ("state", 5).toBase64Encoding();
    juce::MemoryBlock lv2Style ("<urn:x> a <urn:y> .", 19);

    struct Case
    {
        const char* name;
        juce::MemoryBlock state;
        const char* error; // empty: may be handed to the host
    };

    // Byte positions count from the start of the block, including the 8-byte binary XML header. 78
    // characters of XML precede the extra part, which therefore starts at byte 86. With the root
    // as level 1, 63 tags of 3 bytes reach level 64, and the next is refused at 86 + 189 = 275.
    const Case cases[] = {
        {"as JUCE's host writes it", hostState (own, "0."), ""},
        {"not binary XML", lv2Style, ""},
        {"empty", juce::MemoryBlock(), ""},
        {"negative component size", hostState ("-1.AAAA", "0."), "IComponent state is not valid base64"},
        {"controller larger than its text", hostState (own, "4294967295.AAAA"), "Controller state is not valid base64"},
        {"nested past the stack",
         hostState (own, "0.", juce::String::repeatedString ("<a>", 70000) + juce::String::repeatedString ("</a>", 70000)),
         "nested deeper than 64 levels (byte 275)"},
        {"instruction then text", hostState (own, "0.", "<?p?>x"), "not XML: processing instruction inside an element (byte 86)"},
    };

    // An empty message means no objection, and blocks that are not binary XML get one too, as they
    // never reach the XML parser.
    for (const auto& c : cases)
        EXPECT_EQ (BoundedReader::checkPluginState (c.state), juce::String (c.error)) << c.name;
}
