// The real program started on a data folder holding one hostile file: it
// stays up, shows its error, and leaves the file byte for byte as it was.
// Each case gets a fresh HOME; the program runs under the test display.

#include "JackToneClient.h"
#include "RealProgram.h"
#include "TestSkip.h"
#include "TestSupport.h"
#include "engine/ChildProcessRunner.h"
#include "engine/ConsoleAudioEngine.h"
#include "session/SceneBankActions.h"
#include "session/SessionCapture.h"
#include "session/SessionFileActions.h"
#include "session/SessionJson.h"
#include "ui/console/Console.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_cryptography/juce_cryptography.h>

#include <gtest/gtest.h>

#include <map>

namespace
{

// About 200 KB: enough to overflow the main thread's stack in JUCE's parsers.
juce::String deepJson()
{
    return juce::String::repeatedString ("[", 100000) + juce::String::repeatedString ("]", 100000);
}
juce::String deepXml (const char* root)
{
    return juce::String ("<") + root + ">" + juce::String::repeatedString ("<a>", 70000) + juce::String::repeatedString ("</a>", 70000) +
           "</" + root + ">";
}

// A valid session document of a fresh console, as the program writes one.
juce::var freshDocument()
{
    static juce::var document;

    if (document.isVoid())
    {
        nativeUI::Console scratch (false, nullptr);
        document = SessionCapture::captureSession (scratch, true);
    }

    return SessionJson::deepCopy (document);
}

juce::var withPluginState (const juce::String& state)
{
    auto document = freshDocument();
    auto* record = document["plugins"][0].getDynamicObject();
    record->setProperty ("id", "VST3-Anything-1a2b3c4d-5e6f7a8b");
    record->setProperty ("state", state);
    record->setProperty ("parameters", juce::Array<juce::var>{0.5});
    return document;
}

// The text with the first value of a key replaced by a literal, as a hand edit would.
juce::String withValue (const juce::String& text, const juce::String& key, const juce::String& literal)
{
    const auto start = text.indexOf ("\"" + key + "\": ") + key.length() + 4;
    const auto end = text.indexOfAnyOf (",\r\n}", start);
    EXPECT_GT (start, key.length() + 3);
    return text.substring (0, start) + literal + text.substring (end);
}

juce::String lastSaved (const juce::var& data)
{
    return SessionJson::toText (SessionCapture::makeObject ({{"data", data}, {"title", "Show"}, {"active", -1}}));
}

juce::String bankOf (const juce::var& data)
{
    return SessionJson::toText (SessionCapture::makeObject (
        {{"sceneBank", juce::Array<juce::var>{SessionCapture::makeObject ({{"name", "Opener"}, {"data", data}})}}}));
}

struct HostileFile
{
    const char* name;  // the case, for the test's name
    const char* file;  // in the data folder
    const char* alert; // the title of the box that must come up
    std::function<void (const juce::File&)> write;
};

// Test names and failure messages show the case's name.
void PrintTo (const HostileFile& c, std::ostream* os)
{
    *os << c.name;
}

void writeText (const juce::File& f, const juce::String& text)
{
    ASSERT_TRUE (f.replaceWithText (text, false, false, nullptr));
}

// A session whose first rack slot holds VELK Test Gain (listed in the data
// folder's "plugins.xml", so the resume creates it) with a host state block
// around the given text: JUCE's VST3 host parses and decodes that block.
void writeHostedStateSession (const juce::File& f, const juce::String& hostStateInside)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, juce::File (VELK_TEST_PLUGIN_DIR).getChildFile ("VelkTestGain.vst3").getFullPathName());
    ASSERT_EQ (found.size(), 1);
    juce::KnownPluginList list;
    list.addType (*found.getFirst());
    ASSERT_TRUE (list.createXml()->writeTo (f.getSiblingFile ("plugins.xml")));

    const auto text = "<VST3PluginState>" + hostStateInside + "</VST3PluginState>";
    auto document = withPluginState (velktest::binaryXmlBlock (text.toStdString()).toBase64Encoding());
    document["plugins"][0].getDynamicObject()->setProperty ("id", found.getFirst()->createIdentifierString());
    writeText (f, lastSaved (document));
}

const HostileFile hostileFiles[] = {
    {"lastSavedNestedJson", "last-saved-session.json", "Native session",
     [] (const juce::File& f) { writeText (f, "{\"data\": " + deepJson() + "}"); }},
    {"sceneBankNestedJson", "scenes.json", "Native session",
     [] (const juce::File& f) { writeText (f, "{\"sceneBank\": [{\"name\": \"A\", \"data\": " + deepJson() + "}]}"); }},
    {"knownPluginsNestedXml", "plugins.xml", "Plugin list", [] (const juce::File& f) { writeText (f, deepXml ("KNOWNPLUGINS")); }},
    {"knownPluginsInstructionThenTextLoopsJucesParser", "plugins.xml", "Plugin list",
     [] (const juce::File& f)
     { ASSERT_TRUE (juce::File (VELK_FUZZ_CORPUS "/fuzz_known_plugins/instruction-then-text-loops-for-ever.xml").copyFileTo (f)); }},
    {"knownPluginsSelfExpandingEntity", "plugins.xml", "Plugin list",
     [] (const juce::File& f) { writeText (f, "<!DOCTYPE KNOWNPLUGINS [<!ENTITY e \"&e;&e;\">]><KNOWNPLUGINS name=\"&e;\"/>"); }},
    {"lastSavedNegativeBase64Size", "last-saved-session.json", "Native session",
     [] (const juce::File& f) { writeText (f, lastSaved (withPluginState ("-1.AAAA"))); }},
    {"sceneNegativeBase64Size", "scenes.json", "Native session",
     [] (const juce::File& f) { writeText (f, bankOf (withPluginState ("-1.AAAA"))); }},
    {"lastSavedHostedStateNestedXml", "last-saved-session.json", "Native session",
     [] (const juce::File& f)
     { writeHostedStateSession (f, juce::String::repeatedString ("<a>", 100000) + juce::String::repeatedString ("</a>", 100000)); }},
    {"lastSavedHostedStateNegativeBase64Size", "last-saved-session.json", "Native session",
     [] (const juce::File& f) { writeHostedStateSession (f, "<IComponent>-1.AAAA</IComponent>"); }},
    {"lastSavedBase64LongerThanItsText", "last-saved-session.json", "Native session",
     [] (const juce::File& f) { writeText (f, lastSaved (withPluginState ("2000000000.AAAA"))); }},
    {"lastSavedFaderThatWrapsToZeroDb", "last-saved-session.json", "Native session",
     [] (const juce::File& f)
     {
         // 2^64 + 75 wraps to 75 (0 dB) in JUCE's 64-bit integer reading.
         writeText (f, withValue (lastSaved (freshDocument()), "fader", "18446744073709551691"));
     }},
    {"lastSavedExponentThatWraps", "last-saved-session.json", "Native session",
     [] (const juce::File& f) { writeText (f, withValue (lastSaved (freshDocument()), "bpm", "12e4294967296")); }},
    {"deviceStateNestedXmlInsideTheSession", "last-saved-session.json", "Native session",
     [] (const juce::File& f)
     {
         auto document = freshDocument();
         document.getDynamicObject()->setProperty ("audioDeviceXml", deepXml ("DEVICESETUP"));
         writeText (f, lastSaved (document));
     }},
    {"lastSavedLargerThanTheReadLimit", "last-saved-session.json", "Native session",
     [] (const juce::File& f)
     {
         // Sparse: 513 MiB on paper, a few bytes on the disk.
         juce::FileOutputStream out (f);
         ASSERT_TRUE (out.openedOk());
         out.write ("{\"data\": ", 9);
         ASSERT_TRUE (out.setPosition (513LL * 1024 * 1024));
         out.write ("}", 1);
     }},
    {"lastSavedEmpty", "last-saved-session.json", "Native session", [] (const juce::File& f) { writeText (f, ""); }},
    {"sceneBankBinaryGarbage", "scenes.json", "Native session",
     [] (const juce::File& f)
     {
         juce::MemoryBlock junk (4096);
         juce::Random r (14);
         r.fillBitsRandomly (junk.getData(), junk.getSize());
         ASSERT_TRUE (f.replaceWithData (junk.getData(), junk.getSize()));
     }},
};

class RealProgramOnDataFolder
{
public:
    explicit RealProgramOnDataFolder (const juce::String& caseName)
    {
        home = velktest::testHome().getChildFile ("home-" + caseName);
        home.deleteRecursively();
        dataFolder().createDirectory();
    }

    juce::File dataFolder() const { return home.getChildFile (".config/VelkKorvanClient"); }

    bool start()
    {
        program = std::make_unique<ChildProcessRunner>();
        return program->start (velktest::diesWithTest ({VELK_CONSOLE_BINARY}), {"HOME=" + home.getFullPathName()});
    }

    // Waits for the main window. False with reason set when the program ended
    // first: refused because another console runs on this machine (code 0),
    // or died.
    bool waitForMainWindow (juce::String& reason)
    {
        const bool shown = velktest::pumpUntil (
            [this] { return realprogram::findWindow (realprogram::windowTitle).isNotEmpty() || !program->isRunning(); }, 40000);

        if (shown && program->isRunning())
            return true;

        reason = program->isRunning() ? "main window never appeared" : "ended with code " + juce::String (program->exitCode());
        return false;
    }

    std::unique_ptr<ChildProcessRunner> program;
    juce::File home;
};

juce::String md5Of (const juce::File& f)
{
    return juce::MD5 (f).toHexString();
}

class HostileFileAtStart : public ::testing::TestWithParam<HostileFile>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty())
            << "needs the test display (run through the test script)";
    }
};

// Audio is on and the saved mix is in place: a tone into the console's in_1
// comes back from out_17, where the saved mix patches INPUT DIRECT 1.
void expectTheSavedPatchIsHeard()
{
    velktest::JackToneClient tone;
    ASSERT_TRUE (tone.isOpen());
    juce::String in1, out17;
    EXPECT_TRUE (velktest::pumpUntil (
        [&]
        {
            in1 = tone.consolePort ("in_1", true);
            out17 = tone.consolePort ("out_17", false);
            return in1.isNotEmpty() && out17.isNotEmpty();
        },
        20000))
        << "audio is off: the console's ports are not on the server";
    ASSERT_TRUE (tone.connect (in1, out17));

    // The program takes the new connections on its own message thread: a loaded machine may take a while.
    float heard = 0.0f;
    velktest::pumpUntil (
        [&]
        {
            heard = std::max (heard, tone.takePeak());
            return heard > 0.45f;
        },
        5000);
    EXPECT_NEAR (heard, 0.5f, 0.02f) << "the saved patch of output 17 is not in place";
}
} // namespace

TEST_P (HostileFileAtStart, theProgramStaysUpShowsItsErrorAndKeepsTheFile)
{
    const auto& c = GetParam();
    RealProgramOnDataFolder run (c.name);
    const auto file = run.dataFolder().getChildFile (c.file);
    c.write (file);
    const auto before = md5Of (file);
    const auto size = file.getSize();

    VELK_SKIP_IF_ANOTHER_CONSOLE_RUNS();

    ASSERT_TRUE (run.start());
    juce::String reason;

    if (!run.waitForMainWindow (reason))
    {
        VELK_SKIP_IF_REFUSED_AS_SECOND_INSTANCE (*run.program);
        FAIL() << reason;
    }

    // The box as seen while waiting: a loaded display may answer a second
    // look a moment later without it while the window manager maps it again.
    bool shown = false;
    velktest::pumpUntil (
        [&]
        {
            shown = realprogram::findWindow (c.alert).isNotEmpty();
            return shown || !run.program->isRunning();
        },
        20000);
    EXPECT_TRUE (shown) << "no \"" << c.alert << "\" box";

    // Still up a moment later, with its main window and the box.
    velktest::pump (1500);
    EXPECT_TRUE (run.program->isRunning()) << "ended with code " << run.program->exitCode();
    EXPECT_EQ (realprogram::countWindows (realprogram::windowTitle), 1);
    EXPECT_TRUE (!shown || velktest::waitForWindow (c.alert, 3000)) << "the \"" << c.alert << "\" box went away by itself";

    run.program->kill();
    EXPECT_EQ (file.getSize(), size);
    EXPECT_EQ (md5Of (file), before) << c.file << " changed";
}

INSTANTIATE_TEST_SUITE_P (DataFolder, HostileFileAtStart, ::testing::ValuesIn (hostileFiles),
                          [] (const auto& info) { return std::string (info.param.name); });

// A save killed part way leaves the writer's temporary file in the data
// folder: the program's start removes those of its own writers, and keeps
// the real files and every other name byte for byte.
TEST (LeftoverTemporaryFilesAtStart, theProgramRemovesItsWritersTemporaryFilesAndKeepsEverythingElse)
{
    ASSERT_TRUE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty())
        << "needs the test display (run through the test script)";

    RealProgramOnDataFolder run ("leftover-temporary-files");
    const auto folder = run.dataFolder();

    // Real files the start reads but does not write: a bank, a MIDI set-up, a plug-in list.
    writeText (SceneBankActions::bankDataFile.in (folder), bankOf (freshDocument()));
    writeText (nativeUI::Console::midiConfigDataFile.in (folder), "{\"version\": 2}");
    juce::KnownPluginList none;
    ASSERT_TRUE (none.createXml()->writeTo (KnownPluginStore::listDataFile.in (folder)));

    // The names each writer gives its temporary file (JUCE's TemporaryFile),
    // from each writer's own name for its file.
    juce::Array<juce::File> leftovers;

    for (const auto& file :
         {SceneBankActions::bankDataFile, SessionFileActions::lastSavedDataFile, SessionFileActions::resumeMarkerDataFile,
          ConsoleAudioEngine::deviceSettingsDataFile, nativeUI::Console::midiConfigDataFile, KnownPluginStore::listDataFile})
    {
        leftovers.add (juce::TemporaryFile (file.in (folder), file.hiddenTemporary ? juce::TemporaryFile::useHiddenFile : 0).getFile());
        writeText (leftovers.getLast(), juce::String::repeatedString ("{\"half\": ", 1000));
    }

    const char* lookAlikes[] = {"scenes_temp1a2b.json", ".plugins_temp1a2b.xml", ".show_temp1a2b.korvannative",
                                ".scenes_temp1a2b.json.bak"};

    for (auto name : lookAlikes)
        writeText (folder.getChildFile (name), juce::String ("keep ") + name);

    std::map<juce::String, juce::String> before;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
        if (!leftovers.contains (entry.getFile()))
            before[entry.getFile().getFileName()] = md5Of (entry.getFile());

    ASSERT_EQ (before.size(), 3 + std::size (lookAlikes));

    VELK_SKIP_IF_ANOTHER_CONSOLE_RUNS();

    ASSERT_TRUE (run.start());
    juce::String reason;

    if (!run.waitForMainWindow (reason))
    {
        VELK_SKIP_IF_REFUSED_AS_SECOND_INSTANCE (*run.program);
        FAIL() << reason;
    }

    // The main window is up: the start is past the clean-up and every first read.
    for (const auto& f : leftovers)
        EXPECT_FALSE (f.exists()) << f.getFileName() << " left in the data folder";

    run.program->kill();

    for (const auto& [name, md5] : before)
        EXPECT_EQ (md5Of (folder.getChildFile (name)), md5) << name << " changed or went";
}

// A plug-in that kills the program while the resume creates it: the next
// start brings the mix back without it, with audio on, and keeps the file;
// the start after that tries the plug-in again.
TEST (ResumeThatNeverFinished, bringsTheMixBackWithoutItsPluginsThenTriesThemAgain)
{
    ASSERT_TRUE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty());

    if (juce::SystemStats::getEnvironmentVariable ("JACK_DEFAULT_SERVER", {}).isEmpty())
        VELK_SKIP_OUTSIDE_CI() << "needs the JACK server of scripts/test.sh";

    RealProgramOnDataFolder run ("crash-in-resume");

    juce::PluginDescription crash;
    crash.name = "Crash";
    crash.descriptiveName = "Crash";
    crash.pluginFormatName = "VST3";
    crash.fileOrIdentifier = juce::File (VELK_TEST_PLUGIN_DIR).getChildFile ("VelkCrashModule.vst3").getFullPathName();
    crash.uniqueId = 0x7a11;
    ASSERT_TRUE (juce::File (crash.fileOrIdentifier).isDirectory());

    juce::KnownPluginList list;
    list.addType (crash);
    ASSERT_TRUE (list.createXml()->writeTo (run.dataFolder().getChildFile ("plugins.xml")));

    // The saved mix patches INPUT DIRECT 1 to output 17, which a fresh console leaves unpatched.
    auto document = freshDocument();
    auto* record = document["plugins"][0].getDynamicObject();
    record->setProperty ("id", crash.createIdentifierString());
    record->setProperty ("state", "0.");
    record->setProperty ("parameters", juce::Array<juce::var>());
    ASSERT_EQ ((int)document["outputs"][16], 0);
    document["outputs"].getArray()->set (16, 1);
    const auto saved = run.dataFolder().getChildFile ("last-saved-session.json");
    ASSERT_TRUE (SessionJson::writeFile (saved, SessionCapture::makeObject ({{"data", document}, {"title", "Show"}, {"active", -1}})));
    const auto before = md5Of (saved);
    const auto marker = run.dataFolder().getChildFile ("last-saved-session.resuming");

    VELK_SKIP_IF_ANOTHER_CONSOLE_RUNS();

    // First start: the resume creates the plug-in and the program dies with it.
    ASSERT_TRUE (run.start());
    juce::String reason;

    if (!run.waitForMainWindow (reason))
    {
        VELK_SKIP_IF_REFUSED_AS_SECOND_INSTANCE (*run.program);
    }

    ASSERT_TRUE (run.program->waitForExit (30000)) << "the crashing plug-in did not end the first start";
    ASSERT_NE (run.program->exitCode(), 0);
    ASSERT_TRUE (marker.existsAsFile()) << "the interrupted resume left no marker";

    // Second start: the mix without the plug-in, audio on, and a message.
    ASSERT_TRUE (run.start());
    ASSERT_TRUE (run.waitForMainWindow (reason)) << reason;
    EXPECT_TRUE (velktest::pumpUntil ([] { return realprogram::findWindow ("Native session").isNotEmpty(); }, 20000))
        << "no message about the plug-ins held back";

    expectTheSavedPatchIsHeard();

    EXPECT_TRUE (run.program->isRunning()) << "ended with code " << run.program->exitCode();
    EXPECT_FALSE (marker.existsAsFile());
    run.program->kill();
    EXPECT_EQ (md5Of (saved), before);

    // Third start: the plug-in is tried again (and ends the program again).
    ASSERT_TRUE (run.start());
    run.waitForMainWindow (reason);
    EXPECT_TRUE (run.program->waitForExit (30000)) << "the plug-in was not tried again";
    EXPECT_NE (run.program->exitCode(), 0);
    EXPECT_EQ (md5Of (saved), before);
}

// A saved mix whose VELK TORVIK the known list no longer holds (a rescan
// dropped it, another list was imported): the program restores the rest of
// the mix, starts audio, says which slot it held back, and writes nothing.
TEST (StartWithAnUnlistedPlugin, restoresTheRestOfTheMixWithAudioOn)
{
    ASSERT_TRUE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty());

    if (juce::SystemStats::getEnvironmentVariable ("JACK_DEFAULT_SERVER", {}).isEmpty())
        VELK_SKIP_OUTSIDE_CI() << "needs the JACK server of scripts/test.sh";

    RealProgramOnDataFolder run ("unlisted-plugin");

    // The list holds the test gain plug-in only; VELK TORVIK is left unregistered.
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> gain, torvik;
    format.findAllTypesForFile (gain, juce::File (VELK_TEST_PLUGIN_DIR).getChildFile ("VelkTestGain.vst3").getFullPathName());
    format.findAllTypesForFile (torvik, juce::File (TORVIK_BUNDLE).getFullPathName());
    ASSERT_EQ (gain.size(), 1);
    ASSERT_EQ (torvik.size(), 1);
    juce::KnownPluginList list;
    list.addType (*gain.getFirst());
    ASSERT_TRUE (list.createXml()->writeTo (run.dataFolder().getChildFile ("plugins.xml")));

    // The saved mix patches INPUT DIRECT 1 to output 17, which a fresh console leaves unpatched.
    auto document = freshDocument();
    auto* record = document["plugins"][0].getDynamicObject();
    record->setProperty ("id", torvik.getFirst()->createIdentifierString());
    record->setProperty ("state", "4.AAAAAA");
    record->setProperty ("parameters", juce::Array<juce::var>{0.5});
    document["outputs"].getArray()->set (16, 1);
    const auto saved = run.dataFolder().getChildFile ("last-saved-session.json");
    ASSERT_TRUE (SessionJson::writeFile (saved, SessionCapture::makeObject ({{"data", document}, {"title", "Show"}, {"active", -1}})));
    const auto before = md5Of (saved);

    VELK_SKIP_IF_ANOTHER_CONSOLE_RUNS();

    ASSERT_TRUE (run.start());
    juce::String reason;

    if (!run.waitForMainWindow (reason))
    {
        VELK_SKIP_IF_REFUSED_AS_SECOND_INSTANCE (*run.program);
        FAIL() << reason;
    }

    EXPECT_TRUE (velktest::pumpUntil ([] { return realprogram::findWindow ("Native session").isNotEmpty(); }, 20000))
        << "no message about the plug-in held back";

    expectTheSavedPatchIsHeard();

    EXPECT_TRUE (run.program->isRunning()) << "ended with code " << run.program->exitCode();
    run.program->kill();
    EXPECT_EQ (md5Of (saved), before);
}
