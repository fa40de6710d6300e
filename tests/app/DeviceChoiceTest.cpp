// START AUDIO opens the device choice the user made last, by real clicks on
// the program's main window against real JACK servers of the test's own, the
// ports read from the server: after a start with no server once it runs,
// after a change on the device page while audio runs, and never a device
// the user did not choose when the choice's server stays away.

#include "DesktopTools.h"
#include "OwnJackServer.h"
#include "RealProgram.h"
#include "ShownConsole.h"
#include "TestSkip.h"
#include "TestSupport.h"
#include "engine/ChildProcessRunner.h"
#include "engine/ConsoleAudioEngine.h"
#include "engine/DataFolder.h"
#include "session/SessionFileActions.h"
#include "ui/pages/RoutingDialog.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace shownconsole;

namespace
{
// The device state of the session SAVE wrote ("" for none) and of the
// engine's own file (null for none).
juce::String savedSessionDevice()
{
    const auto session = juce::JSON::parse (SessionFileActions::lastSavedDataFile.in (getDataFolder()));
    return session["data"]["audioDeviceXml"].toString();
}

std::unique_ptr<juce::XmlElement> savedEngineDevice()
{
    return juce::parseXML (ConsoleAudioEngine::deviceSettingsDataFile.in (getDataFolder()));
}

// A device state's side: its input or output device name.
juce::String sideOf (const juce::String& state, bool input)
{
    const auto xml = juce::parseXML (state);
    return xml != nullptr ? xml->getStringAttribute (input ? "audioInputDeviceName" : "audioOutputDeviceName") : "(no state)";
}

bool outputsOnly (const juce::StringArray& ports)
{
    return ports.size() == 48 && ports.contains ("VELK KORVAN:out_48 > system:playback_48") &&
           !ports.joinIntoString ("\n").contains (":in_");
}

struct SavedBefore
{
    const char* name;
    bool choice; // JACK system both ways picked on the device page, else none made
};

void PrintTo (const SavedBefore& s, std::ostream* os)
{
    *os << s.name;
}

class DeviceChoiceAfterNoServer : public ::testing::TestWithParam<SavedBefore>
{
};

const SavedBefore savedBefore[] = {{"noChoiceSaved", false}, {"aWholeChoiceSaved", true}};

// Where JUCE's own box stands against the window it blocks: in front of it
// and centred on it (within the screen less 12 px), as every box; "" when so.
juce::String placementAgainst (juce::Component& box, juce::Component& blocked)
{
    juce::StringArray problems;
    const auto shown = velktest::windowBounds (velktest::windowIdOf (box));
    const auto under = velktest::windowBounds (velktest::windowIdOf (blocked));

    if (!velktest::stackedAbove (box, blocked))
        problems.add ("behind " + blocked.getName());

    const auto screenArea = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->totalArea.reduced (12);
    const auto centred = shown.withCentre (under.getCentre()).constrainedWithin (screenArea);

    if (std::abs (shown.getX() - centred.getX()) > 2 || std::abs (shown.getY() - centred.getY()) > 2)
        problems.add ("at " + shown.toString() + ", centred on " + blocked.getName() + " would be " + centred.toString());

    return problems.joinIntoString ("; ");
}

// What the device manager said in JUCE's own box when a pick on the device
// page did not open, the box closed by its OK; empty when none showed. The
// box comes up in front of the page window it blocks, centred on it.
juce::String closeOpenErrorBox (juce::Component* blocked = nullptr)
{
    juce::AlertWindow* box = nullptr;

    if (!velktest::pumpUntil (
            [&]
            {
                box = shownAnywhere<juce::AlertWindow> ([] (juce::AlertWindow& w)
                                                        { return w.getName() == "Error when trying to open audio device!"; });
                return box != nullptr;
            },
            10000))
        return {};

    const auto text = box->getDescription();
    juce::Component::SafePointer<juce::AlertWindow> safe (box);

    if (blocked != nullptr && velktest::placedOnDisplay (*box))
    {
        juce::String problem;
        velktest::pumpUntil ([&] { return safe != nullptr && (problem = placementAgainst (*box, *blocked)).isEmpty(); }, 3000);
        EXPECT_EQ (problem, "") << "the device page's error box";
    }

    auto* ok = velktest::findIn<juce::TextButton> (*box, [] (juce::TextButton& b) { return b.getButtonText() == "OK"; });
    EXPECT_NE (ok, nullptr) << "no OK on the box";

    if (ok != nullptr && velktest::placedOnDisplay (*box))
    {
        EXPECT_EQ (velktest::clickOnShown (*ok), "");
    }

    EXPECT_TRUE (velktest::pumpUntil ([&] { return safe == nullptr || !safe->isShowing(); }, 10000)) << "the box stayed";
    return text.isNotEmpty() ? text : juce::String ("(no text)");
}

struct FailedPick
{
    const char* name;
    bool serverBack; // the server runs again before START AUDIO
};

void PrintTo (const FailedPick& f, std::ostream* os)
{
    *os << f.name;
}

class DeviceChoiceFailedPick : public ::testing::TestWithParam<FailedPick>
{
};

const FailedPick failedPicks[] = {{"serverStaysAway", false}, {"serverBack", true}};
} // namespace

// The console quit with SAVE while its server ran (with no choice, or with
// JACK system both ways picked on the device page), started while no server
// runs, then the server comes up and START AUDIO: JACK's 48 x 48 as the
// start with the server up opened it, also after STOP AUDIO and START AUDIO.
TEST_P (DeviceChoiceAfterNoServer, startAudioOpensJacksWholeDeviceOnceTheServerRuns)
{
    ASSERT_TRUE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty())
        << "needs the test display (run through the test script)";

    const auto& c = GetParam();
    velktest::OwnJackServer server;
    ASSERT_EQ (server.start(), "");
    QuitRecorder quit;

    {
        ShownConsole first;
        ASSERT_EQ (first.shown(), "");
        ASSERT_TRUE (first.audioRuns()) << "the audio never started";
        ASSERT_TRUE (isWhole (portsOnceThey (server, isWhole))) << server.consolePorts().joinIntoString ("\n");

        if (c.choice)
        {
            ASSERT_TRUE (first.pressStartAudio (false)) << "STOP AUDIO did not stop";
            ASSERT_EQ (first.openDevicePage(), "");
            ASSERT_EQ (first.pickOnDevicePage ("Output:", "system"), "");
            ASSERT_EQ (first.pickOnDevicePage ("Input:", "system"), "");
            ASSERT_EQ (first.closePages(), "");
            ASSERT_TRUE (first.pressStartAudio (true)) << "START AUDIO did not start";
            ASSERT_TRUE (isWhole (portsOnceThey (server, isWhole))) << server.consolePorts().joinIntoString ("\n");
        }

        ASSERT_EQ (first.closeWithSave (quit), "");
    }

    const auto saved = savedSessionDevice();

    if (c.choice)
    {
        EXPECT_EQ (sideOf (saved, true), "system");
        EXPECT_EQ (sideOf (saved, false), "system");
    }
    else
    {
        EXPECT_EQ (saved, "") << "the default is no choice";
    }

    server.killHard();

    ShownConsole next;
    ASSERT_EQ (next.shown(), "");
    EXPECT_EQ (ShownConsole::closeAudioAlert(), "No JACK server running: " + server.name());
    EXPECT_FALSE (next.console->model().audioRunning);

    ASSERT_EQ (server.start(), "");

    for (const auto* round : {"START AUDIO", "STOP AUDIO, START AUDIO"})
    {
        SCOPED_TRACE (round);
        ASSERT_TRUE (next.pressStartAudio (true)) << "START AUDIO did not start: " << ShownConsole::closeAudioAlert (0);
        const auto ports = portsOnceThey (server, isWhole);
        EXPECT_TRUE (isWhole (ports)) << ports.joinIntoString ("\n");
        EXPECT_EQ (next.console->getEngine().getDeviceManager().getCurrentAudioDeviceType(), "JACK");
        EXPECT_EQ (ShownConsole::audioAlert(), nullptr) << "an \"Audio\" alert";
        ASSERT_TRUE (next.pressStartAudio (false)) << "STOP AUDIO did not stop";
    }

    ASSERT_EQ (next.closeWithSave (quit), "");
    EXPECT_EQ (savedSessionDevice(), saved) << "the start saved what was chosen, no more";
}

INSTANTIATE_TEST_SUITE_P (SavedBefore, DeviceChoiceAfterNoServer, ::testing::ValuesIn (savedBefore),
                          [] (const auto& info) { return std::string (info.param.name); });

// Input "<< none >>" picked on the device page while audio runs: the outputs
// alone play at once, after STOP AUDIO and START AUDIO, and in the real
// program started on what SAVE wrote.
TEST (DeviceChoice, aChoiceMadeWhileAudioRunsIsWhatStartAudioAndTheNextStartOpen)
{
    ASSERT_TRUE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty())
        << "needs the test display (run through the test script)";

    velktest::OwnJackServer server;
    ASSERT_EQ (server.start(), "");
    QuitRecorder quit;

    {
        ShownConsole shown;
        ASSERT_EQ (shown.shown(), "");
        ASSERT_TRUE (shown.audioRuns()) << "the audio never started";
        ASSERT_TRUE (isWhole (portsOnceThey (server, isWhole))) << server.consolePorts().joinIntoString ("\n");

        ASSERT_EQ (shown.openDevicePage(), "");
        ASSERT_EQ (shown.pickOnDevicePage ("Input:", "<< none >>"), "");
        EXPECT_TRUE (outputsOnly (portsOnceThey (server, outputsOnly))) << server.consolePorts().joinIntoString ("\n");
        ASSERT_EQ (shown.closePages(), "");
        EXPECT_TRUE (shown.console->model().audioRunning);

        ASSERT_TRUE (shown.pressStartAudio (false)) << "STOP AUDIO did not stop";
        ASSERT_TRUE (shown.pressStartAudio (true)) << "START AUDIO did not start: " << ShownConsole::closeAudioAlert (0);
        const auto ports = portsOnceThey (server, outputsOnly);
        EXPECT_TRUE (outputsOnly (ports)) << ports.joinIntoString ("\n");
        EXPECT_TRUE (velktest::pumpUntil ([&] { return shown.console->getCpuLabel().getText().startsWith ("AUDIO ON | NO INPUT"); }, 5000))
            << shown.console->getCpuLabel().getText();

        ASSERT_EQ (shown.closeWithSave (quit), "");
    }

    const auto saved = savedSessionDevice();
    EXPECT_EQ (sideOf (saved, false), "system") << saved;
    EXPECT_EQ (sideOf (saved, true), "") << saved;
    ASSERT_TRUE (velktest::pumpUntil ([&] { return server.consolePorts().isEmpty(); }, 10000))
        << "the console's client outlived its window";

    VELK_SKIP_IF_ANOTHER_CONSOLE_RUNS();
    ChildProcessRunner program;
    ASSERT_EQ (startProgram (program), "");
    const auto ports = portsOnceThey (server, outputsOnly);
    EXPECT_TRUE (outputsOnly (ports)) << ports.joinIntoString ("\n");
    EXPECT_EQ (realprogram::countWindows ("Audio"), 0) << "an \"Audio\" alert";
    program.kill();
    program.waitForExit (10000);
}

// JACK system both ways picked on the device page and running; the server
// dies and never comes back: START AUDIO says so and leaves audio off,
// opening nothing else, and SAVE keeps the choice.
TEST (DeviceChoice, aChoiceWhoseServerStaysAwaySaysWhyOpensNothingAndStaysSaved)
{
    ASSERT_TRUE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty())
        << "needs the test display (run through the test script)";

    velktest::OwnJackServer server;
    ASSERT_EQ (server.start(), "");
    QuitRecorder quit;

    ShownConsole shown;
    ASSERT_EQ (shown.shown(), "");
    ASSERT_TRUE (shown.audioRuns()) << "the audio never started";
    ASSERT_TRUE (shown.pressStartAudio (false)) << "STOP AUDIO did not stop";
    ASSERT_EQ (shown.openDevicePage(), "");
    ASSERT_EQ (shown.pickOnDevicePage ("Output:", "system"), "");
    ASSERT_EQ (shown.pickOnDevicePage ("Input:", "system"), "");
    ASSERT_EQ (shown.closePages(), "");
    ASSERT_TRUE (shown.pressStartAudio (true)) << "START AUDIO did not start";
    ASSERT_TRUE (isWhole (portsOnceThey (server, isWhole))) << server.consolePorts().joinIntoString ("\n");

    server.killHard();
    ASSERT_TRUE (velktest::pumpUntil ([&] { return !shown.console->model().audioRunning; }, 10000)) << "audio still reads as on";
    EXPECT_EQ (ShownConsole::closeAudioAlert(), "JACK server stopped");

    for (int press = 0; press < 2; ++press)
    {
        EXPECT_EQ (velktest::clickOnShown (shown.console->getStartAudioButton()), "");
        EXPECT_EQ (ShownConsole::closeAudioAlert(), "No JACK server running: " + server.name());
        EXPECT_FALSE (shown.console->model().audioRunning);
        EXPECT_EQ (shown.console->getStartAudioButton().getButtonText(), "START AUDIO");
        EXPECT_EQ (shown.console->getEngine().getDeviceManager().getCurrentAudioDevice(), nullptr) << "a device nobody chose";
    }

    ASSERT_EQ (shown.closeWithSave (quit), "");
    const auto saved = savedSessionDevice();
    EXPECT_EQ (sideOf (saved, true), "system") << saved;
    EXPECT_EQ (sideOf (saved, false), "system") << saved;
    const auto engineFile = savedEngineDevice();
    ASSERT_NE (engineFile, nullptr);
    EXPECT_EQ (engineFile->getStringAttribute ("deviceType"), "JACK");
    EXPECT_EQ (engineFile->getStringAttribute ("audioInputDeviceName"), "system");
    EXPECT_EQ (engineFile->getStringAttribute ("audioOutputDeviceName"), "system");
}

// Audio stopped, the device page shown while the server ran (its menus list
// the server's devices), the server killed, then output "system" picked: the
// device manager cannot open it and says so in JUCE's own box. The pick is
// the choice all the same, not the whole device that ran before: START AUDIO
// opens it once the server runs again, or says why it cannot while the
// server stays away, audio off; SAVE and the engine's file hold it.
TEST_P (DeviceChoiceFailedPick, aPickThatDidNotOpenIsWhatStartAudioTriesAndSaveKeeps)
{
    ASSERT_TRUE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty())
        << "needs the test display (run through the test script)";

    const auto& c = GetParam();
    velktest::OwnJackServer server;
    ASSERT_EQ (server.start(), "");
    QuitRecorder quit;

    {
        ShownConsole shown;
        ASSERT_EQ (shown.shown(), "");
        ASSERT_TRUE (shown.audioRuns()) << "the audio never started";
        ASSERT_TRUE (isWhole (portsOnceThey (server, isWhole))) << server.consolePorts().joinIntoString ("\n");
        ASSERT_TRUE (shown.pressStartAudio (false)) << "STOP AUDIO did not stop";
        ASSERT_EQ (shown.openDevicePage(), "");

        server.killHard();
        ASSERT_EQ (shown.pickOnDevicePage ("Output:", "system", false), "");
        EXPECT_NE (closeOpenErrorBox (shown.console->getPageWindow()), "") << "the pick opened with no server";
        EXPECT_EQ (shown.console->getEngine().getDeviceManager().getCurrentAudioDevice(), nullptr);
        ASSERT_EQ (shown.closePages(), "");

        if (c.serverBack)
        {
            ASSERT_EQ (server.start(), "");
            ASSERT_TRUE (shown.pressStartAudio (true)) << "START AUDIO did not start: " << ShownConsole::closeAudioAlert (0);
            const auto ports = portsOnceThey (server, outputsOnly);
            EXPECT_TRUE (outputsOnly (ports)) << "not the pick: " << ports.joinIntoString ("\n");
            EXPECT_EQ (ShownConsole::audioAlert(), nullptr) << "an \"Audio\" alert";
        }
        else
        {
            EXPECT_EQ (velktest::clickOnShown (shown.console->getStartAudioButton()), "");
            EXPECT_EQ (ShownConsole::closeAudioAlert(), "No JACK server running: " + server.name());
            EXPECT_FALSE (shown.console->model().audioRunning);
            EXPECT_EQ (shown.console->getEngine().getDeviceManager().getCurrentAudioDevice(), nullptr) << "a device nobody chose";
        }

        ASSERT_EQ (shown.closeWithSave (quit), "");
    }

    const auto saved = juce::parseXML (savedSessionDevice());
    ASSERT_NE (saved, nullptr) << "SAVE wrote no choice";
    const auto engineFile = savedEngineDevice();
    ASSERT_NE (engineFile, nullptr) << "the engine wrote no device state";

    for (const auto* file : {saved.get(), engineFile.get()})
    {
        SCOPED_TRACE (file == saved.get() ? "session" : "engine's file");
        EXPECT_EQ (file->getTagName(), "DEVICESETUP");
        EXPECT_EQ (file->getStringAttribute ("deviceType"), "JACK");
        EXPECT_EQ (file->getStringAttribute ("audioOutputDeviceName"), "system");
        EXPECT_EQ (file->getStringAttribute ("audioInputDeviceName", "(none)"), "");
    }
}

INSTANTIATE_TEST_SUITE_P (ServerAtStart, DeviceChoiceFailedPick, ::testing::ValuesIn (failedPicks),
                          [] (const auto& info) { return std::string (info.param.name); });
