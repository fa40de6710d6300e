// The validator answers the first thing wrong with a document, checked in a
// fixed order, for documents that went through the real file loader.

#include "SessionTestSupport.h"

#include "engine/RackSlotRecords.h"
#include "session/SceneBankActions.h"
#include "session/SessionCapture.h"
#include "session/SessionFileActions.h"
#include "session/SessionValidator.h"

namespace
{
using Change = std::function<void (juce::var& document)>;

// A juce::var holding an object is a counted reference, so this changes the object inside the
// document even though the parameter is const. The var must hold an object, as the pointer is not
// checked.
void set (const juce::var& object, const char* key, const juce::var& value)
{
    object.getDynamicObject()->setProperty (key, value);
}

// Takes the key itself away, which is how the cases test optional and required keys.
void remove (const juce::var& object, const char* key)
{
    object.getDynamicObject()->removeProperty (key);
}

// Shortens the array in place by one, which turns a complete list into one that just misses its
// required count, such as 47 of 48. The var must hold an array.
void dropLast (const juce::var& array)
{
    array.getArray()->removeLast();
}

// The returned var refers to the same object as the document does, so set (channel (d, 9), ...)
// edits d. The id is a strip id, so 48 and above reach the master, groups, buses and so on.
juce::var channel (const juce::var& d, int id)
{
    return d["channels"][id];
}

// Takes a position in the flat record list, not a strip and slot. Channel records come first, so
// position 3 is slot 3 of channel 0.
juce::var plugin (const juce::var& d, int position)
{
    return d["plugins"][position];
}

// Elements that are objects all refer to one shared object. That is enough for counting cases, but
// changing one element would change all of them.
juce::var filled (int count, const juce::var& value)
{
    juce::Array<juce::var> list;

    for (int i = 0; i < count; ++i)
        list.add (value);

    return list;
}

// Position of a strip's slot among the 792 records: channels, group i and fx i, ...
constexpr int groupRecord (int group, int slot)
{
    // The 48 channels take 384 records, then each group and fx pair takes 16, the group's eight
    // first. Group 2 slot 4 is 384 + 32 + 4 = 420.
    return 48 * 8 + group * 16 + slot;
}

constexpr int busRecord (int bus, int slot)
{
    // The buses follow the eight group and fx pairs, at 384 + 128 = 512. Bus 2 slot 0 is 512 + 16
    // = 528.
    return 48 * 8 + 8 * 16 + bus * 8 + slot;
}

// Starts from a document captured from a fresh console and known to pass, so that a message can
// only come from the one change a case makes.
class SessionValidation : public ::testing::Test
{
protected:
    void SetUp() override
    {
        console = sessiontest::makeConsole();
        base = SessionCapture::captureSession (*console, true);
        // The unchanged document has to pass with the plug-in check on. Otherwise a case could
        // fail for a reason that was there before its change.
        ASSERT_EQ (SceneBankActions::validate (*console, base, true), "");
    }

    // Writes the changed document as a session file and loads it back through
    // the file loader before it is validated.
    juce::String validateChanged (const Change& change, bool checkPlugins)
    {
        // A deep clone: the file below is the trip through JSON.
        auto document = base.clone();
        // The cases run in one loop on one fixture, so a change made to base itself would leak
        // into every later case.
        change (document);

        const auto file = velktest::testHome().getChildFile ("case.korvannative");

        // No case expects this text, so a failed write shows up as a mismatch and is not taken for
        // an answer of the validator.
        if (!SessionJson::writeFile (file, document))
            return "(not written)";

        juce::var loaded;

        // A loader refusal is passed on under its own text and validation is skipped, since there
        // is no document to judge.
        if (auto message = SessionFileActions::readSessionFile (file, loaded); message.isNotEmpty())
            return message;

        return SceneBankActions::validate (*console, loaded, checkPlugins);
    }

    std::unique_ptr<nativeUI::Console> console;
    // The valid starting document. Tests edit clones of it only.
    juce::var base;
};

// One change and the message it must produce. An empty expected text means that the document
// passes. The plug-in check is off by default, so a case can use an id that is not installed.
struct Case
{
    const char* what;
    Change change;
    const char* expected;
    bool checkPlugins = false;
};

// The last table entry spells this id out again inside its expected message, so the two have to be
// changed together.
const juce::String unknownId = "VST3-Nowhere-1234abcd-5678ef01";

// The entries follow the order of the validator's checks, but each one is run on a fresh clone, so
// none depends on another.
const std::vector<Case>& cases()
{
    // Built on the first call, which comes from a test body, so unknownId is already initialised
    // when the lambdas and entries use it.
    static const std::vector<Case> table{
        // Passing documents.
        {"version 1.0", [] (auto& d) { set (d, "version", 1.0); }, ""},
        {"channel without optional keys",
         [] (auto& d)
         {
             // These keys may be missing altogether, yet a wrong value in one of them is refused
             // by the cases under 7.2 to 7.4.
             for (auto* key : {"trim", "delay", "polarity", "stereo", "nameColour"})
                 remove (channel (d, 5), key);
         },
         ""},
        {"upper-case colour", [] (auto& d) { set (channel (d, 2), "nameColour", "FF14A4C5"); }, ""},
        {"stereo channel on PC L",
         [] (auto& d)
         {
             // Source 48 is PC L and has 49, PC R, as its right-hand partner.
             set (channel (d, 3), "stereo", true);
             set (channel (d, 3), "input", 48);
         },
         ""},
        {"stereo group without input",
         [] (auto& d)
         {
             // Strip 51 is the first group. The partner rule concerns input strips only, so stereo
             // without a source is fine here.
             set (channel (d, 51), "stereo", true);
             set (channel (d, 51), "input", -1);
         },
         ""},
        {"mono strip without sends", [] (auto& d) { set (channel (d, 49), "sends", juce::Array<juce::var>()); }, ""},
        {"empty id with a damaged state",
         [] (auto& d)
         {
             // An empty id means an empty slot, and the state of an empty slot is not examined.
             set (plugin (d, 7), "id", "");
             set (plugin (d, 7), "state", "%%%");
         },
         ""},
        {"unknown plug-in without the plug-in check",
         [] (auto& d)
         {
             // With the check off, an id that is not installed is accepted. The state and
             // parameters are well formed because they are judged either way.
             set (plugin (d, 0), "id", unknownId);
             set (plugin (d, 0), "state", "4.AAAAAA");
             set (plugin (d, 0), "parameters", juce::Array<juce::var>{0.5});
         },
         ""},

        // 1. format and version.
        {"foreign format", [] (auto& d) { set (d, "format", "VELK-KORVAN-WEB"); },
         "Bukan session native versi 1. Scene Web tidak dapat dibuka di preview ini."},
        {"version 2", [] (auto& d) { set (d, "version", 2); },
         "Bukan session native versi 1. Scene Web tidak dapat dibuka di preview ini."},
        {"version as text", [] (auto& d) { set (d, "version", "1"); },
         "Bukan session native versi 1. Scene Web tidak dapat dibuka di preview ini."},
        {"version as boolean", [] (auto& d) { set (d, "version", true); },
         "Bukan session native versi 1. Scene Web tidak dapat dibuka di preview ini."},
        // 2. device state.
        {"device xml of another root", [] (auto& d) { set (d, "audioDeviceXml", "<OTHER/>"); }, "Audio device scene tidak valid."},
        {"device xml that is not xml", [] (auto& d) { set (d, "audioDeviceXml", "DEVICESETUP"); }, "Audio device scene tidak valid."},
        // 3. head-amp preset.
        {"47 head-amp presets", [] (auto& d) { dropLast (d["haPreset"]); }, "HA preset tidak lengkap."},
        {"head-amp target of 17 characters", [] (auto& d) { set (d["haPreset"][4], "target", juce::String::repeatedString ("x", 17)); },
         "HA preset tidak valid."},
        {"head-amp gain 61", [] (auto& d) { set (d["haPreset"][4], "gain", 61); }, "HA preset tidak valid."},
        {"head-amp phantom 0.5", [] (auto& d) { set (d["haPreset"][4], "phantom", 0.5); }, "HA preset tidak valid."},
        // 4. head-amp gains.
        {"47 head-amp gains", [] (auto& d) { dropLast (d["haGainRequests"]); }, "HA gain scene tidak valid."},
        {"head-amp gain request 60.5", [] (auto& d) { d["haGainRequests"].getArray()->set (0, 60.5); }, "HA gain scene di luar batas."},
        {"head-amp gain request as text", [] (auto& d) { d["haGainRequests"].getArray()->set (0, "3"); }, "HA gain scene di luar batas."},
        // 5. stereo links.
        {"23 stereo links", [] (auto& d) { dropLast (d["stereoControlLinks"]); }, "Stereo control links tidak valid."},
        {"stereo link as number", [] (auto& d) { d["stereoControlLinks"].getArray()->set (3, 1); }, "Stereo control link tidak valid."},
        // 6. structure.
        {"98 channels", [] (auto& d) { dropLast (d["channels"]); }, "Struktur session tidak lengkap."},
        {"47 outputs", [] (auto& d) { dropLast (d["outputs"]); }, "Struktur session tidak lengkap."},
        {"no plug-ins", [] (auto& d) { remove (d, "plugins"); }, "Struktur session tidak lengkap."},
        // 7.1 channel data.
        {"name of 257 characters", [] (auto& d) { set (channel (d, 9), "name", juce::String::repeatedString ("n", 257)); },
         "Data channel tidak valid."},
        {"fader 100.5", [] (auto& d) { set (channel (d, 9), "fader", 100.5); }, "Data channel tidak valid."},
        {"pan -1.5", [] (auto& d) { set (channel (d, 9), "pan", -1.5); }, "Data channel tidak valid."},
        {"mute as number", [] (auto& d) { set (channel (d, 9), "mute", 0); }, "Data channel tidak valid."},
        {"input 50", [] (auto& d) { set (channel (d, 9), "input", 50); }, "Data channel tidak valid."},
        {"input 2.5", [] (auto& d) { set (channel (d, 9), "input", 2.5); }, "Data channel tidak valid."},
        // 7.2 input processing.
        {"trim 24.5", [] (auto& d) { set (channel (d, 9), "trim", 24.5); }, "Input processing tidak valid."},
        {"delay 500.5", [] (auto& d) { set (channel (d, 9), "delay", 500.5); }, "Input processing tidak valid."},
        {"polarity as text", [] (auto& d) { set (channel (d, 9), "polarity", "on"); }, "Input processing tidak valid."},
        // 7.3 colour.
        {"colour of 7 digits", [] (auto& d) { set (channel (d, 9), "nameColour", "ff14647"); }, "Warna channel tidak valid."},
        {"colour with a g", [] (auto& d) { set (channel (d, 9), "nameColour", "ff14647g"); }, "Warna channel tidak valid."},
        // 7.4 stereo inputs.
        {"stereo on the last port",
         [] (auto& d)
         {
             // Port 47 is the last USB port. The next source number, 48, is PC L and does not
             // count as its partner.
             set (channel (d, 3), "stereo", true);
             set (channel (d, 3), "input", 47);
         },
         "Stereo memerlukan dua input USB berurutan."},
        {"stereo on PC R",
         [] (auto& d)
         {
             // 49 is already the right-hand side of the PC pair, so nothing follows it.
             set (channel (d, 3), "stereo", true);
             set (channel (d, 3), "input", 49);
         },
         "Stereo memerlukan dua input USB berurutan."},
        {"stereo without input",
         [] (auto& d)
         {
             // -1 means no source. A group may be stereo that way, but an input strip may not.
             set (channel (d, 3), "stereo", true);
             set (channel (d, 3), "input", -1);
         },
         "Stereo memerlukan dua input USB berurutan."},
        // 7.5 - 7.7 racks and sends.
        {"7 bypass flags", [] (auto& d) { dropLast (channel (d, 60)["bypass"]); }, "Data rack/send tidak lengkap."},
        {"master without sends", [] (auto& d) { set (channel (d, 48), "sends", juce::Array<juce::var>()); },
         "Data rack/send tidak lengkap."},
        {"channel with 49 sends", [] (auto& d) { dropLast (channel (d, 0)["sends"]); }, "Data rack/send tidak lengkap."},
        {"bypass as number", [] (auto& d) { channel (d, 60)["bypass"].getArray()->set (2, 1); }, "Bypass tidak valid."},
        {"send at +10.5 dB", [] (auto& d) { set (channel (d, 79)["sends"][0], "db", 10.5); }, "Send tidak valid."},
        {"send without pre", [] (auto& d) { remove (channel (d, 79)["sends"][0], "pre"); }, "Send tidak valid."},
        // 8 - 10.
        {"output 196", [] (auto& d) { d["outputs"].getArray()->set (5, 196); }, "Patch tidak valid."},
        {"tempo 29", [] (auto& d) { set (d, "bpm", 29); }, "Tempo tidak valid."},
        {"tempo before a bad DCA",
         [] (auto& d)
         {
             // Both values are out of range and only the tempo is reported, which shows that it is
             // checked before the DCAs and that the first finding ends the check.
             set (d, "bpm", 301);
             set (d["dcas"][0], "fader", 101);
         },
         "Tempo tidak valid."},
        {"15 user keys", [] (auto& d) { dropLast (d["userKeys"]); }, "User keys tidak lengkap."},
        {"user key 11", [] (auto& d) { d["userKeys"].getArray()->set (0, 11); }, "User key action tidak valid."},
        {"user key 199", [] (auto& d) { d["userKeys"].getArray()->set (0, 199); }, "User key action tidak valid."},
        // 11 - 13 bank and safes.
        {"scene bank as object", [] (auto& d) { set (d, "sceneBank", juce::var (new juce::DynamicObject())); }, "Scene bank tidak valid."},
        {"101 scenes",
         [] (auto& d) {
             // One scene above the limit of 100. The empty data objects would not pass as
             // sessions, so the expected message also shows that the count is judged before the
             // contents.
             set (d, "sceneBank",
                  filled (101, SessionCapture::makeObject ({{"name", "S"}, {"data", juce::var (new juce::DynamicObject())}})));
         },
         "Scene bank tidak valid."},
        {"scene name as number",
         [] (auto& d) {
             // The name has to be text. A wrong name type is answered with the same message as a
             // nested bank.
             set (d, "sceneBank", filled (1, SessionCapture::makeObject ({{"name", 3}, {"data", juce::var (new juce::DynamicObject())}})));
         },
         "Scene bank bersarang tidak didukung."},
        {"scene holding a bank",
         [] (auto& d)
         {
             // The copy is taken before the bank is set. Putting d into its own bank would make
             // the document contain itself, and writing it as JSON would never end.
             auto inner = SessionJson::deepCopy (d);
             // Even an empty bank is refused inside a scene, so the key's presence is what counts.
             set (inner, "sceneBank", juce::Array<juce::var>());
             set (d, "sceneBank", filled (1, SessionCapture::makeObject ({{"name", "S"}, {"data", inner}})));
         },
         "Scene bank bersarang tidak didukung."},
        {"scene with a bad pan",
         [] (auto& d)
         {
             // Scene data goes through the same checks as a whole document, so the fault inside it
             // comes back with the ordinary channel message.
             auto inner = SessionJson::deepCopy (d);
             set (channel (inner, 1), "pan", 2);
             set (d, "sceneBank", filled (1, SessionCapture::makeObject ({{"name", "S"}, {"data", inner}})));
         },
         "Data channel tidak valid."},
        {"98 recall safes", [] (auto& d) { set (d, "recallSafe", filled (98, false)); }, "Recall safe tidak valid."},
        {"output safe as number", [] (auto& d) { set (d, "outputSafe", 1); }, "Output safe tidak valid."},
        // 14 - 16.
        {"7 custom pages", [] (auto& d) { dropLast (d["customPages"]); }, "Custom pages tidak valid."},
        {"custom page of 15", [] (auto& d) { dropLast (d["customPages"][2]); }, "Custom page tidak lengkap."},
        {"custom place 107", [] (auto& d) { d["customPages"][2].getArray()->set (0, 107); }, "Custom assignment tidak valid."},
        {"7 DCAs", [] (auto& d) { dropLast (d["dcas"]); }, "DCA tidak lengkap."},
        {"DCA with 63 members", [] (auto& d) { dropLast (d["dcas"][1]["members"]); }, "DCA tidak valid."},
        {"DCA with a numeric member",
         [] (auto& d)
         {
             // The captured list has 64 members, but 48 gets past the length check too. The list
             // is complete and one entry is a number, so the expected message is about the member
             // and not the count.
             auto members = filled (48, false);
             members.getArray()->set (9, 1);
             set (d["dcas"][1], "members", members);
         },
         "Anggota DCA tidak valid."},
        {"phones on one output",
         [] (auto& d)
         {
             // Output 5 is valid for either side alone. What is refused is using the same output
             // for both.
             set (d, "phonesL", 5);
             set (d, "phonesR", 5);
         },
         "Patch headphone tidak valid."},
        {"phones output 48", [] (auto& d) { set (d, "phonesR", 48); }, "Patch headphone tidak valid."},
        // 17 plug-in records.
        {"bus 48", [] (auto& d) { set (plugin (d, busRecord (2, 0)), "index", 48); }, "Alamat slot tidak valid."},
        {"slot 8", [] (auto& d) { set (plugin (d, busRecord (2, 0)), "slot", 8); }, "Alamat slot tidak valid."},
        {"bus 25", [] (auto& d) { set (plugin (d, busRecord (2, 0)), "index", 25); }, "Jenis rack tidak valid."},
        {"unknown kind", [] (auto& d) { set (plugin (d, busRecord (2, 0)), "kind", "aux"); }, "Jenis rack tidak valid."},
        {"group 2 slot 5 twice", [] (auto& d) { set (plugin (d, groupRecord (2, 4)), "slot", 5); }, "Slot plugin duplikat."},
        {"state without a dot",
         [] (auto& d)
         {
             // The id has to be filled in here and in the cases below, because an empty id would
             // skip the state check. This text has no dot and so no byte count in front of the
             // data.
             set (plugin (d, 3), "id", unknownId);
             set (plugin (d, 3), "state", "AAAA");
             set (plugin (d, 3), "parameters", juce::Array<juce::var>());
         },
         "State plugin rusak."},
        // A negative count made JUCE ask for (size_t)-1 bytes; the others claim more than the text holds.
        {"state of -1 bytes",
         [] (auto& d)
         {
             set (plugin (d, 3), "id", unknownId);
             set (plugin (d, 3), "state", "-1.AAAA");
             set (plugin (d, 3), "parameters", juce::Array<juce::var>());
         },
         "State plugin rusak."},
        {"state claiming 2 GB in four characters",
         [] (auto& d)
         {
             // Four characters carry 24 bits, which is 3 bytes, against the 2000000000 claimed.
             set (plugin (d, 3), "id", unknownId);
             set (plugin (d, 3), "state", "2000000000.AAAA");
             set (plugin (d, 3), "parameters", juce::Array<juce::var>());
         },
         "State plugin rusak."},
        {"state cut short",
         [] (auto& d)
         {
             // Four bytes need six characters, and three carry only 18 of the 32 bits.
             set (plugin (d, 3), "id", unknownId);
             set (plugin (d, 3), "state", "4.AAA");
             set (plugin (d, 3), "parameters", juce::Array<juce::var>());
         },
         "State plugin rusak."},
        {"parameters as object",
         [] (auto& d)
         {
             // The state is well formed here, so the check gets past it and reaches the
             // parameters, which must be an array.
             set (plugin (d, 3), "id", unknownId);
             set (plugin (d, 3), "state", "4.AAAAAA");
             set (plugin (d, 3), "parameters", juce::var (new juce::DynamicObject()));
         },
         "Parameter plugin tidak valid."},
        {"parameter 1.5",
         [] (auto& d)
         {
             // The first value is in range and the second is not, so a check that looked only at
             // the first would miss it.
             set (plugin (d, 3), "id", unknownId);
             set (plugin (d, 3), "state", "4.AAAAAA");
             set (plugin (d, 3), "parameters", juce::Array<juce::var>{0.2, 1.5});
         },
         "Nilai parameter plugin tidak valid."},
        {"unknown plug-in with the plug-in check",
         [] (auto& d)
         {
             // A well-formed record for the same unknown id passed near the top of the table. Here
             // the check is on, and the message has to name the id.
             set (plugin (d, 3), "id", unknownId);
             set (plugin (d, 3), "state", "4.AAAAAA");
             set (plugin (d, 3), "parameters", juce::Array<juce::var>{0.2});
         },
         "Plugin tidak ditemukan: VST3-Nowhere-1234abcd-5678ef01. Gunakan IMPORT WEB LIST dahulu.", true},
    };

    return table;
}
} // namespace

TEST_F (SessionValidation, EachCheckAnswersItsFirstMessageInOrder)
{
    for (const auto& c : cases())
    {
        // All cases fail at the same source line, so the label is what tells them apart in the
        // output.
        SCOPED_TRACE (c.what);
        EXPECT_EQ (validateChanged (c.change, c.checkPlugins), juce::String (c.expected));
    }
}

TEST_F (SessionValidation, AKnownPluginPassesThePluginCheck)
{
    // This adds the plug-in's description to the engine's known list without loading an instance,
    // and that is enough for the check to find it.
    const auto id = sessiontest::registerBundle (console->getEngine(), sessiontest::testBundle ("VelkTestGain"));
    // With an empty id the slot would count as empty and the test would pass without checking
    // anything.
    ASSERT_TRUE (id.isNotEmpty());

    // The same kind of record as the last table entry, with a known id in place of the unknown
    // one, so the id alone makes the difference.
    EXPECT_EQ (validateChanged (
                   [&id] (auto& d)
                   {
                       set (plugin (d, 3), "id", id);
                       set (plugin (d, 3), "state", "4.AAAAAA");
                       set (plugin (d, 3), "parameters", juce::Array<juce::var>{0.2});
                   },
                   true),
               "");
}

// The session check and the console's own source paths ask one rule: a path
// never keeps a stereo input the check refuses, and never drops one it takes.
TEST_F (SessionValidation, StereoInputsFollowTheRightHandPartnerRuleInTheCheckAndTheConsole)
{
    using namespace nativeUI::StripIds;
    // First and last channel (even, odd), a bus and a matrix: only inputs need a partner.
    const int strips[] = {0, numInputs - 1, firstBus + 3, firstMatrix + numMatrices - 1};
    auto& m = console->model();

    // Covers every source from none (-1) over the ports 0 to 47 to the PC pair 48 and 49.
    for (int source = -1; source <= 49; ++source)
    {
        // The expectation comes from the console's own rule, so this test proves agreement between
        // the two sides. The fixed values for 47, 48, 49 and -1 are pinned by the table above.
        const bool partner = nativeUI::hasRightHandPartner (source);

        for (const int id : strips)
        {
            SCOPED_TRACE ("strip " + juce::String (id) + ", source " + juce::String (source));
            const bool input = id < numInputs;

            // A fresh clone for each pair, or a stereo strip refused in an earlier round would
            // still be in the document and fail the next one.
            auto document = base.clone();
            set (channel (document, id), "stereo", true);
            set (channel (document, id), "input", source);
            // Only an input strip whose source has no partner is refused. The bus and the matrix
            // pass with any source in the loop.
            EXPECT_EQ (SceneBankActions::validate (*console, document, false),
                       input && !partner ? "Stereo memerlukan dua input USB berurutan." : "");

            // The rest concerns what the console does with a source on an input strip, so the bus
            // and the matrix stop here.
            if (!input)
                continue;

            // A pasted or recalled stereo setting on a strip fed from this source.
            m.strips[(size_t)id].input = source;
            // The source is set first because the stereo request is judged against it: with 47 the
            // strip ends up mono, with 48 it ends up stereo.
            console->applyStripSettings (id, SessionCapture::makeObject ({{"stereo", true}}));
            EXPECT_EQ (m.strips[(size_t)id].stereo, partner);
            // Whatever was asked for, the console's own capture has to pass. While strip 0 is
            // tested, strip 47 still holds the previous source, so its setting must be valid as
            // well.
            EXPECT_EQ (SceneBankActions::validate (*console, SessionCapture::captureSession (*console, true), false), "");
        }
    }
}

TEST_F (SessionValidation, NotJsonOrNotAnObjectFailsTheFirstCheck)
{
    const auto file = velktest::testHome().getChildFile ("broken.korvannative");

    // A text cut off in the middle, valid JSON that is not an object, and an empty file.
    for (const char* text : {"{\"format\": \"VELK-KORVAN-NATIVE\", ", "[1, 2, 3]", ""})
    {
        ASSERT_TRUE (file.replaceWithText (text));
        juce::var loaded;
        // The reader reports no error for text it cannot use. Turning such content away is left to
        // the validator, which therefore has to cope with a value that is not an object.
        EXPECT_EQ (SessionFileActions::readSessionFile (file, loaded), "");
        EXPECT_EQ (SceneBankActions::validate (*console, loaded, true),
                   "Bukan session native versi 1. Scene Web tidak dapat dibuka di preview ini.");
    }
}

// Needs no fixture, since the shape check is a static function that works on the parsed value
// alone.
TEST (SceneBankFileShape, AcceptsOnlyABankOfNamedObjectsWithOptionalSafes)
{
    // An empty data object is enough here. This check looks at the bank's shape and does not judge
    // the scenes as sessions, unlike the document check above.
    const auto scene = SessionCapture::makeObject ({{"name", "A"}, {"data", juce::var (new juce::DynamicObject())}});

    // Hides the Case of the session table within this test. The answer is a plain yes or no, so
    // there is no message to compare.
    struct Case
    {
        const char* what;
        juce::var file;
        bool valid;
    };

    // Builds a bank file from its scenes and, if given, further keys. Without the second argument
    // the safes are missing, which must be accepted.
    auto bank = [] (const juce::var& scenes, const std::initializer_list<std::pair<const char*, juce::var>>& more = {})
    {
        auto file = SessionCapture::makeObject ({{"sceneBank", scenes}});

        for (const auto& [key, value] : more)
            file.getDynamicObject()->setProperty (key, value);

        return file;
    };

    // The limits are tested on both sides: 100 scenes pass and 101 do not, and the recall safes
    // need exactly 99 flags, one for each strip. Safes of the wrong type are refused even though
    // they could be read as booleans.
    const Case shapes[] = {
        {"one scene with safes", bank (filled (1, scene), {{"recallSafe", filled (99, false)}, {"outputSafe", true}}), true},
        {"empty bank", bank (juce::Array<juce::var>()), true},
        {"100 scenes", bank (filled (100, scene)), true},
        {"101 scenes", bank (filled (101, scene)), false},
        {"no bank", SessionCapture::makeObject ({{"recallSafe", filled (99, false)}}), false},
        {"scene name as number", bank (filled (1, SessionCapture::makeObject ({{"name", 1}, {"data", scene["data"]}}))), false},
        {"scene data as text", bank (filled (1, SessionCapture::makeObject ({{"name", "A"}, {"data", "{}"}}))), false},
        {"98 recall safes", bank (filled (1, scene), {{"recallSafe", filled (98, false)}}), false},
        {"recall safe as number", bank (filled (1, scene), {{"recallSafe", filled (99, 0)}}), false},
        {"output safe as text", bank (filled (1, scene), {{"outputSafe", "true"}}), false},
        {"not an object", juce::var ("scenes"), false},
    };

    for (const auto& c : shapes)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (SessionValidator::validateSceneBankFile (c.file), c.valid);
    }
}

TEST (NumberInRange, TakesNumbersOnly)
{
    EXPECT_TRUE (isNumberInRange (3, 0, 5));
    // Both ends belong to the range, and a 64-bit integer counts as a number like an int or a
    // double.
    EXPECT_TRUE (isNumberInRange ((juce::int64)5, 0, 5));
    EXPECT_TRUE (isNumberInRange (0.5, 0, 1));
    // A boolean would convert to 1 and the text "3" to 3, both inside the range, so the type has
    // to be checked before the value.
    EXPECT_FALSE (isNumberInRange (true, 0, 5));
    EXPECT_FALSE (isNumberInRange ("3", 0, 5));
    // NaN compares false with every bound, so a test written as "below or above the range" would
    // let it through.
    EXPECT_FALSE (isNumberInRange (std::nan (""), -1e9, 1e9));
    // Infinity equals the upper bound given here, so comparing alone would accept it. The function
    // has to ask for a finite value as well.
    EXPECT_FALSE (isNumberInRange (std::numeric_limits<double>::infinity(), 0, std::numeric_limits<double>::infinity()));
    // The value is compared as it is, without rounding to the nearest whole number.
    EXPECT_FALSE (isNumberInRange (5.0001, 0, 5));
}

TEST (StripAddress, FindsTheLowestStripOfAKindAndIndexOrNone)
{
    // Strip ids run through the kinds in blocks: channels 0 to 47, master 48, mono 49, monitor 50,
    // groups from 51, buses from 59, fx from 79 and matrices from 87, so matrix 11 is 87 + 11 =
    // 98. An index just past a block gives -1 and does not run into the next kind, and the kind's
    // spelling is case-sensitive.
    const std::tuple<const char*, int, int> addresses[] = {
        {"channel", 0, 0}, {"channel", 47, 47}, {"master", 0, 48}, {"mono", 0, 49},    {"monitor", 0, 50},  {"group", 0, 51},
        {"group", 7, 58},  {"bus", 19, 78},     {"fx", 0, 79},     {"matrix", 11, 98}, {"channel", 48, -1}, {"bus", 20, -1},
        {"master", 1, -1}, {"channel", -1, -1}, {"phones", 0, -1}, {"", 0, -1},        {"Channel", 0, -1},
    };

    for (const auto& [kind, index, strip] : addresses)
        EXPECT_EQ (SessionValidator::findStrip (kind, index), strip) << kind << " " << index;
}
