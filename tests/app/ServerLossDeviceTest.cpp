// A JACK server that dies under the device page's choice, as a bad night
// brings it: STOP AUDIO, an output-only device picked on USB AUDIO SETTINGS,
// the server killed and started again under its name, START AUDIO, the close
// dialog's SAVE, and the real program started on what was saved. Every step
// is a real click on the program's main window; the ports are read from the
// server. Both runs must open the same ports, and the console must say that
// no input reaches it.

#include "ComponentSearch.h"
#include "DesktopTools.h"
#include "OwnJackServer.h"
#include "RealProgram.h"
#include "ShownConsole.h"
#include "TestSkip.h"
#include "TestSupport.h"
#include "app/NativeApp.h"
#include "engine/ChildProcessRunner.h"
#include "engine/ConsoleAudioEngine.h"
#include "engine/DataFolder.h"
#include "session/SessionFileActions.h"
#include "ui/console/Console.h"
#include "ui/pages/RoutingDialog.h"
#include "ui/remote/RemoteStates.h"
#include "ui/text/Dialogs.h"

#include <gtest/gtest.h>

using namespace shownconsole;

TEST (ServerLossDevice, whatStartAudioRunsIsSavedAndTheNextStartOpensTheSamePorts)
{
    ASSERT_TRUE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty())
        << "needs the test display (run through the test script)";

    velktest::OwnJackServer server;
    ASSERT_EQ (server.start(), "");
    QuitRecorder quit;

    ShownConsole shownConsole;
    ASSERT_EQ (shownConsole.shown(), "");
    ASSERT_TRUE (shownConsole.audioRuns()) << "the audio never started";
    auto* console = shownConsole.console;
    auto& manager = console->getEngine().getDeviceManager();
    const auto touch = [] (juce::Component& c) { EXPECT_EQ (velktest::clickOnShown (c), ""); };

    // STOP AUDIO.
    touch (console->getStartAudioButton());
    ASSERT_TRUE (velktest::pumpUntil ([&] { return !console->model().audioRunning; }, 5000)) << "STOP AUDIO did not stop";

    // SETUP, USB AUDIO SETTINGS: none and none while audio is off.
    auto* setup = velktest::findIn<juce::TextButton> (*console, [] (juce::TextButton& b) { return b.getButtonText() == "SETUP"; });
    ASSERT_NE (setup, nullptr);
    touch (*setup);
    juce::TextButton* usb = nullptr;
    ASSERT_TRUE (velktest::pumpUntil ([&] { return (usb = shownButton ("USB AUDIO SETTINGS")) != nullptr; }, 10000)) << "no setup page";
    ASSERT_TRUE (velktest::placedOnDisplay (*usb->getTopLevelComponent()));
    touch (*usb);
    juce::ComboBox *output = nullptr, *input = nullptr;
    ASSERT_TRUE (velktest::pumpUntil (
        [&]
        {
            output = deviceDropDown ("Output:");
            input = deviceDropDown ("Input:");
            return output != nullptr && input != nullptr;
        },
        10000))
        << "no device page with an output and an input";
    EXPECT_EQ (output->getText(), "<< none >>");
    EXPECT_EQ (input->getText(), "<< none >>");

    // Output "system" from the drop-down's menu; the input stays none.
    touch (*output);
    juce::Component* system = nullptr;
    ASSERT_TRUE (velktest::pumpUntil ([&] { return (system = openMenuItem ("system")) != nullptr; }, 10000)) << "no menu with system";
    velktest::pump (400); // a menu takes no click in its first moment
    ASSERT_TRUE (velktest::clickAt (system->getScreenBounds().getCentre()));
    ASSERT_TRUE (velktest::pumpUntil (
        [&]
        {
            auto* device = manager.getCurrentAudioDevice();
            return device != nullptr && device->isOpen() && device->getActiveInputChannels().isZero() &&
                   !device->getActiveOutputChannels().isZero();
        },
        10000))
        << "the page opened no output-only device";
    EXPECT_EQ (output->getText(), "system");
    EXPECT_EQ (input->getText(), "<< none >>");

    // The server dies and one of the same name comes up.
    auto* chosen = manager.getCurrentAudioDevice();
    server.killHard();
    ASSERT_TRUE (velktest::pumpUntil ([&] { return !chosen->isOpen(); }, 10000)) << "the device still reads as open";
    ASSERT_EQ (server.start(), "");

    // The page closes (BACK twice), then START AUDIO.
    auto* pageWindow = console->getPageWindow();
    ASSERT_NE (pageWindow, nullptr);
    touch (pageWindow->getBackButton());
    ASSERT_TRUE (velktest::pumpUntil ([&] { return shownButton ("USB AUDIO SETTINGS") != nullptr; }, 10000)) << "BACK did not return";
    touch (pageWindow->getBackButton());
    ASSERT_TRUE (velktest::pumpUntil ([&] { return !pageWindow->isVisible(); }, 10000)) << "the page window stayed open";
    touch (console->getStartAudioButton());
    ASSERT_TRUE (velktest::pumpUntil ([&] { return console->model().audioRunning; }, 10000)) << "START AUDIO did not start";

    juce::StringArray ran;
    velktest::pumpUntil (
        [&]
        {
            ran = server.consolePorts();
            return ran.size() == 48 && !ran.joinIntoString ("\n").contains (":in_");
        },
        10000);
    EXPECT_EQ (ran.size(), 48) << ran.joinIntoString ("\n");
    EXPECT_TRUE (ran.contains ("VELK KORVAN:out_1 > system:playback_1")) << ran.joinIntoString ("\n");
    EXPECT_FALSE (ran.joinIntoString ("\n").contains (":in_")) << "the page's choice has no input";

    // Audio is on with nothing coming in: the header and the phone say so.
    EXPECT_TRUE (velktest::pumpUntil ([&] { return console->getCpuLabel().getText().startsWith ("AUDIO ON | NO INPUT | CPU "); }, 5000))
        << console->getCpuLabel().getText();
    EXPECT_EQ (nativeUI::RemoteStates (*console).state (1, {})["device"].toString(), juce::String ("NATIVE AUDIO LIVE / NO INPUT"));

    // The close dialog's SAVE, then the program ends.
    ASSERT_EQ (shownConsole.closeWithSave (quit), "");
    ASSERT_TRUE (velktest::pumpUntil ([&] { return server.consolePorts().isEmpty(); }, 10000))
        << "the console's client outlived its window";

    // The next start: the real program on the same home and server. It ends
    // at once with 0 only when JUCE refuses it as a second instance; any
    // other early end, 0 or not, fails the check.
    VELK_SKIP_IF_ANOTHER_CONSOLE_RUNS();

    ChildProcessRunner program;
    ASSERT_TRUE (program.start (velktest::diesWithTest ({VELK_CONSOLE_BINARY}), {"HOME=" + velktest::testHome().getFullPathName()}));
    const bool shown = velktest::pumpUntil (
        [&] { return realprogram::findWindow (realprogram::windowTitle).isNotEmpty() || !program.isRunning(); }, 40000);
    VELK_SKIP_IF_REFUSED_AS_SECOND_INSTANCE (program);
    ASSERT_TRUE (program.isRunning()) << "the next start ended with code " << program.exitCode() << " before its window showed";
    ASSERT_TRUE (shown) << "the next start showed no main window";
    juce::StringArray next;
    velktest::pumpUntil (
        [&]
        {
            next = server.consolePorts();
            return next == ran;
        },
        20000);
    EXPECT_EQ (next.joinIntoString ("\n"), ran.joinIntoString ("\n")) << "the next start opened other ports";
    program.kill();
}

// The choice of JACK "system" both ways, made on the device page and saved,
// on a server killed and started again under its name without capture ports
// (a playback-only server, an interface swapped for an output-only one).
// START AUDIO plays the output alone, and the next starts play what it
// played, saying that no input reaches the console, while the saved choice
// stays whole: once the capture side is back, the next start opens it whole.
TEST (ServerLossDevice, aStartOnAServerLackingASideOfTheChoicePlaysWhatStartAudioPlayed)
{
    ASSERT_TRUE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty())
        << "needs the test display (run through the test script)";

    velktest::OwnJackServer server;
    ASSERT_EQ (server.start(), "");
    QuitRecorder quit;
    const auto touch = [] (juce::Component& c) { EXPECT_EQ (velktest::clickOnShown (c), ""); };

    // The user's choice: STOP AUDIO, then input and output "system" on the
    // device page, START AUDIO and the close dialog's SAVE.
    {
        ShownConsole first;
        ASSERT_EQ (first.shown(), "");
        ASSERT_TRUE (first.audioRuns()) << "the audio never started";
        ASSERT_TRUE (first.pressStartAudio (false)) << "STOP AUDIO did not stop";

        auto* setup =
            velktest::findIn<juce::TextButton> (*first.console, [] (juce::TextButton& b) { return b.getButtonText() == "SETUP"; });
        ASSERT_NE (setup, nullptr);
        touch (*setup);
        juce::TextButton* usb = nullptr;
        ASSERT_TRUE (velktest::pumpUntil ([&] { return (usb = shownButton ("USB AUDIO SETTINGS")) != nullptr; }, 10000)) << "no setup page";
        ASSERT_TRUE (velktest::placedOnDisplay (*usb->getTopLevelComponent()));
        touch (*usb);

        for (const auto* label : {"Output:", "Input:"})
        {
            juce::ComboBox* dropDown = nullptr;
            ASSERT_TRUE (velktest::pumpUntil ([&] { return (dropDown = deviceDropDown (label)) != nullptr; }, 10000))
                << "no " << label << " on the device page";
            touch (*dropDown);
            juce::Component* system = nullptr;
            ASSERT_TRUE (velktest::pumpUntil ([&] { return (system = openMenuItem ("system")) != nullptr; }, 10000)) << "no system";
            velktest::pump (400); // a menu takes no click in its first moment
            ASSERT_TRUE (velktest::clickAt (system->getScreenBounds().getCentre()));
            ASSERT_TRUE (velktest::pumpUntil ([&] { return dropDown->getText() == "system"; }, 10000)) << label << " did not take system";
        }

        auto* pageWindow = first.console->getPageWindow();
        ASSERT_NE (pageWindow, nullptr);
        touch (pageWindow->getBackButton());
        ASSERT_TRUE (velktest::pumpUntil ([&] { return shownButton ("USB AUDIO SETTINGS") != nullptr; }, 10000)) << "BACK did not return";
        touch (pageWindow->getBackButton());
        ASSERT_TRUE (velktest::pumpUntil ([&] { return !pageWindow->isVisible(); }, 10000)) << "the page window stayed open";
        ASSERT_TRUE (first.pressStartAudio (true)) << "START AUDIO did not start";
        const auto chosen = portsOnceThey (server, isWhole);
        ASSERT_TRUE (isWhole (chosen)) << chosen.joinIntoString ("\n");
        ASSERT_EQ (first.closeWithSave (quit), "");
    }

    ASSERT_TRUE (velktest::pumpUntil ([&] { return server.consolePorts().isEmpty(); }, 10000))
        << "the console's client outlived its window";

    // The night: the saved choice runs whole; STOP AUDIO, the server
    // dies and comes back without capture ports, START AUDIO.
    juce::StringArray ran;
    {
        ShownConsole second;
        ASSERT_EQ (second.shown(), "");
        ASSERT_TRUE (second.audioRuns()) << "the saved choice did not start";
        const auto whole = portsOnceThey (server, isWhole);
        ASSERT_TRUE (isWhole (whole)) << whole.joinIntoString ("\n");
        ASSERT_TRUE (second.pressStartAudio (false)) << "STOP AUDIO did not stop";
        ASSERT_TRUE (velktest::pumpUntil ([&] { return server.consolePorts().isEmpty(); }, 10000));

        server.killHard();
        ASSERT_EQ (server.start (0, 8), "");
        ASSERT_TRUE (second.pressStartAudio (true)) << "START AUDIO did not start";
        ran = portsOnceThey (server, [] (const juce::StringArray& p) { return p.size() == 8; });
        EXPECT_EQ (ran.size(), 8) << ran.joinIntoString ("\n");
        EXPECT_TRUE (ran.contains ("VELK KORVAN:out_8 > system:playback_8")) << ran.joinIntoString ("\n");
        EXPECT_FALSE (ran.joinIntoString ("\n").contains (":in_")) << "the server has no capture port";
        EXPECT_TRUE (
            velktest::pumpUntil ([&] { return second.console->getCpuLabel().getText().startsWith ("AUDIO ON | NO INPUT | CPU "); }, 5000))
            << second.console->getCpuLabel().getText();
        ASSERT_EQ (second.closeWithSave (quit), "");
    }

    ASSERT_TRUE (velktest::pumpUntil ([&] { return server.consolePorts().isEmpty(); }, 10000))
        << "the console's client outlived its window";

    // The saved state is still the user's whole choice.
    const auto folder = getDataFolder();
    const auto device = juce::parseXML (ConsoleAudioEngine::deviceSettingsDataFile.in (folder));
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getStringAttribute ("audioInputDeviceName"), "system");
    EXPECT_EQ (device->getStringAttribute ("audioOutputDeviceName"), "system");
    const auto session = juce::JSON::parse (SessionFileActions::lastSavedDataFile.in (folder));
    const auto sessionDevice = juce::parseXML (session["data"]["audioDeviceXml"].toString());
    ASSERT_NE (sessionDevice, nullptr) << session["data"]["audioDeviceXml"].toString();
    EXPECT_EQ (sessionDevice->getStringAttribute ("audioInputDeviceName"), "system");

    // The next start on the same server, in this process where the header
    // reads: what START AUDIO played, said as NO INPUT, and no alert.
    {
        ShownConsole next;
        ASSERT_EQ (next.shown(), "");
        EXPECT_TRUE (next.audioRuns()) << "the next start refused the device that played";
        EXPECT_EQ (portsOnceThey (server, [&] (const juce::StringArray& p) { return p == ran; }).joinIntoString ("\n"),
                   ran.joinIntoString ("\n"));
        EXPECT_TRUE (
            velktest::pumpUntil ([&] { return next.console->getCpuLabel().getText().startsWith ("AUDIO ON | NO INPUT | CPU "); }, 5000))
            << next.console->getCpuLabel().getText();
        EXPECT_EQ (ShownConsole::audioAlert(), nullptr) << "an \"Audio\" alert";

        // Only the real program's alerts count below.
        for (int i = 0; i < 10 && ShownConsole::audioAlert() != nullptr; ++i)
        {
            ShownConsole::audioAlert()->exitModalState (0);
            velktest::pump (200);
        }

        next.window.reset();
    }

    ASSERT_TRUE (velktest::pumpUntil ([&] { return server.consolePorts().isEmpty(); }, 10000))
        << "the console's client outlived its window";

    // Two starts of the real program: on this server, then on one with the
    // capture side back.
    const juce::StringArray* expected[] = {&ran, nullptr};

    for (auto* ports : expected)
    {
        if (ports == nullptr)
        {
            server.killHard();
            ASSERT_EQ (server.start(), "");
        }

        SCOPED_TRACE (ports != nullptr ? "on the server without capture ports" : "with the capture side back");
        ChildProcessRunner program;
        ASSERT_EQ (startProgram (program), "");
        const auto opened =
            portsOnceThey (server, [&] (const juce::StringArray& p) { return ports != nullptr ? p == *ports : isWhole (p); });

        if (ports != nullptr)
            EXPECT_EQ (opened.joinIntoString ("\n"), ports->joinIntoString ("\n")) << "the next start opened other ports";
        else
            EXPECT_TRUE (isWhole (opened)) << opened.joinIntoString ("\n");

        EXPECT_EQ (realprogram::countWindows ("Audio"), 0) << "an \"Audio\" alert";
        program.kill();
        program.waitForExit (10000);
    }
}
