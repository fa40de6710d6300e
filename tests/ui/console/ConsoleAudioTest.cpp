// The console with audio running on the test JACK server: START AUDIO and
// STOP AUDIO as the tick shows them, a server that dies under the console,
// MUTE ALL and talkback, the delayed start of a persistent console, and
// teardown with audio running.

#include "JackToneClient.h"
#include "MidiConsoleTestSupport.h"
#include "OwnJackServer.h"
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "engine/ConsoleAudioEngine.h"
#include "engine/DataFolder.h"
#include "engine/JackClientHost.h"
#include "ui/console/Console.h"
#include "ui/remote/RemoteStates.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

using nativeUI::Console;

using AudioTick = velktest::ClockedConsoleTest;

// On a JACK server of the test's own: the header as a user reads it (the
// button, then the status line's first line) after the tick ran, and the
// phone's device state.
class AudioTickOwnServer : public velktest::ClockedConsoleTest
{
protected:
    void SetUp() override
    {
        ClockedConsoleTest::SetUp();
        ASSERT_EQ (server.start(), "");
    }

    juce::String header()
    {
        tickAt (at += 300.0);
        tickAt (at += 300.0);
        return console.getStartAudioButton().getButtonText() + " / " + console.getCpuLabel().getText().upToFirstOccurrenceOf ("\n", false, false);
    }

    juce::String phoneDevice() { return phone.state (1, {}).getProperty ("device", {}).toString(); }
    bool live() { return velktest::pumpUntil ([&] { return engine.isAudioLive(); }, 10000); }

    velktest::OwnJackServer server;
    ConsoleAudioEngine& engine = console.getEngine();
    nativeUI::RemoteStates phone{console};
    double at = 1000.0;
};
// The surface's talk hold lasts only while its MIDI input is open.
using AudioTalk = velktest::MidiConsoleTest;

TEST_F (AudioTick, followsAudioStartAndStopOnTheRealDevice)
{
    console.pressStartAudio();
    ASSERT_TRUE (m.audioRunning) << (dialogs.requests.empty() ? juce::String() : dialogs.requests[0].message);

    // A server slow to let the console in completes the start later.
    ASSERT_TRUE (velktest::pumpUntil ([this] { return console.getEngine().isAudioLive(); }, 10000));

    tickAt (1000);
    EXPECT_EQ (console.getStartAudioButton().getButtonText(), "STOP AUDIO");
    EXPECT_TRUE (console.getCpuLabel().getText().startsWith ("AUDIO ON | CPU ")) << console.getCpuLabel().getText();
    EXPECT_TRUE (m.cpuLoad.active);
    EXPECT_FALSE (console.getEngine().engineHold.load());

    // Updates are limited to one in 250 ms.
    tickAt (1100);
    EXPECT_EQ (m.cpuLoad.lastTime, 1000.0);

    console.pressStartAudio();
    EXPECT_FALSE (m.audioRunning);
    tickAt (1300);
    EXPECT_EQ (console.getStartAudioButton().getButtonText(), "START AUDIO");
    EXPECT_EQ (console.getCpuLabel().getText(), "AUDIO OFF | CPU 0%");
    EXPECT_FALSE (m.cpuLoad.active);
    EXPECT_TRUE (console.getEngine().engineHold.load());
}

// A server of the test's own, killed as a crash would: the lane's stays untouched.
TEST_F (AudioTickOwnServer, aServerThatDiesLeavesTheConsoleAsStopAudioDoesAndSaysWhyUntilStartAudio)
{

    // Channel 1 (input 1) to MASTER LR at 0 dB, so a tone on input 1 reaches output 1.
    const auto& targets = nativeUI::sendTargetsForKind ("channel");
    int lr = -1;
    for (int t = 0; t < (int)targets.size(); ++t)
        if (targets[(size_t)t].key == "lr")
            lr = t;
    ASSERT_GE (lr, 0);
    ASSERT_EQ (m.strips[0].input, 0);
    for (int id : {0, nativeUI::StripIds::master})
    {
        m.strips[(size_t)id].fader = 75.0f;
        console.applyStrip (id);
    }
    console.setSend (0, lr, {0.0f, true, false});

    // The tone heard back from output 1, on the server as it is now.
    auto toneThroughTheConsole = [] (std::unique_ptr<velktest::JackToneClient>& tone)
    {
        tone = std::make_unique<velktest::JackToneClient>();
        const auto in1 = tone->consolePort ("in_1", true), out1 = tone->consolePort ("out_1", false);
        return tone->isOpen() && in1.isNotEmpty() && out1.isNotEmpty() && tone->connect (in1, out1) &&
               velktest::pumpUntil ([&] { return tone->takePeak() > 0.1f; }, 10000);
    };

    console.pressStartAudio();
    ASSERT_TRUE (m.audioRunning) << (dialogs.requests.empty() ? juce::String() : dialogs.requests[0].message);
    std::unique_ptr<velktest::JackToneClient> tone;
    ASSERT_TRUE (toneThroughTheConsole (tone)) << "the tone does not come back from output 1";
    ASSERT_TRUE (velktest::pumpUntil ([&] { return engine.mixState.masterMeterL.load() > 0.1f; }, 5000));
    tickAt (1000);
    ASSERT_TRUE (console.getCpuLabel().getText().startsWith ("AUDIO ON")) << console.getCpuLabel().getText();
    ASSERT_EQ (phoneDevice(), "NATIVE AUDIO LIVE");

    const auto killed = std::chrono::steady_clock::now();
    server.killHard();
    ASSERT_TRUE (velktest::pumpUntil ([&] { return !m.audioRunning; }, 10000)) << "the console still shows audio on";
    const auto took = std::chrono::duration<double> (std::chrono::steady_clock::now() - killed).count();
    RecordProperty ("secondsUntilAudioOff", juce::String (took, 3).toStdString());
    tone.reset();

    // Where STOP AUDIO leaves it, and the "Audio" alert says why, once.
    tickAt (2000);
    EXPECT_EQ (console.getStartAudioButton().getButtonText(), "START AUDIO");
    EXPECT_EQ (console.getCpuLabel().getText(), "AUDIO OFF | CPU 0%");
    EXPECT_TRUE (engine.engineHold.load());
    EXPECT_FALSE (engine.isCallbackRegistered());
    EXPECT_EQ (engine.getDeviceManager().getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (engine.mixState.masterMeterL.load(), 0.0f);
    EXPECT_EQ (engine.mixState.inputMeterL[0].load(), 0.0f);
    EXPECT_EQ (phoneDevice(), "NATIVE AUDIO OFF");
    ASSERT_EQ (dialogs.requests.size(), 1u);
    EXPECT_EQ (dialogs.requests[0].title, "Audio");
    EXPECT_EQ (dialogs.requests[0].message, "JACK server stopped");

    // A server of the same name again: audio stays off until START AUDIO.
    ASSERT_EQ (server.start(), "");
    ASSERT_TRUE (velktest::syncMessages());
    tickAt (3000);
    EXPECT_FALSE (m.audioRunning);
    EXPECT_EQ (console.getStartAudioButton().getButtonText(), "START AUDIO");

    console.pressStartAudio();
    ASSERT_TRUE (m.audioRunning) << (dialogs.requests.size() > 1 ? dialogs.requests.back().message : juce::String());
    EXPECT_TRUE (toneThroughTheConsole (tone)) << "ports and sound are back";
    tickAt (4000);
    EXPECT_EQ (console.getStartAudioButton().getButtonText(), "STOP AUDIO");
    EXPECT_TRUE (console.getCpuLabel().getText().startsWith ("AUDIO ON")) << console.getCpuLabel().getText();
    EXPECT_EQ (phoneDevice(), "NATIVE AUDIO LIVE");
    EXPECT_EQ (dialogs.requests.size(), 1u);

    tone.reset();
    console.pressStartAudio();
    EXPECT_FALSE (m.audioRunning);
}

// The header and the phone say AUDIO ON only while the console's ports run:
// a START or a device-page pick the server has not answered yet reads as
// starting, one it never answers ends where STOP AUDIO leaves the console
// with the "Audio" alert, and so does "<< none >>" both ways while running.
TEST_F (AudioTickOwnServer, theHeaderAndThePhoneFollowTheDeviceNotThePress)
{
    auto& manager = engine.getDeviceManager();

    console.pressStartAudio();
    ASSERT_TRUE (live()) << (dialogs.requests.empty() ? juce::String() : dialogs.requests[0].message);
    EXPECT_TRUE (header().startsWith ("STOP AUDIO / AUDIO ON | CPU "));
    EXPECT_EQ (phoneDevice(), "NATIVE AUDIO LIVE");

    // A pick of outputs 7 + 8 the server answers 3 s late.
    server.freeze();
    auto setup = manager.getAudioDeviceSetup();
    setup.outputChannels.clear();
    setup.outputChannels.setRange (6, 2, true);
    setup.useDefaultOutputChannels = false;
    EXPECT_EQ (manager.setAudioDeviceSetup (setup, true), "");
    EXPECT_EQ (header(), "STOP AUDIO / AUDIO STARTING | CPU 0%");
    EXPECT_EQ (phoneDevice(), "NATIVE AUDIO OFF");
    velktest::pump (3000);
    EXPECT_EQ (header(), "STOP AUDIO / AUDIO STARTING | CPU 0%");
    server.thaw();
    EXPECT_TRUE (live());
    EXPECT_TRUE (header().startsWith ("STOP AUDIO / AUDIO ON | CPU "));
    EXPECT_EQ (phoneDevice(), "NATIVE AUDIO LIVE");
    EXPECT_TRUE (dialogs.requests.empty());

    // "<< none >>" for both: nothing runs, and the alert says so.
    setup = manager.getAudioDeviceSetup();
    setup.inputDeviceName.clear();
    setup.outputDeviceName.clear();
    EXPECT_EQ (manager.setAudioDeviceSetup (setup, true), "");
    EXPECT_EQ (header(), "START AUDIO / AUDIO OFF | CPU 0%");
    EXPECT_FALSE (m.audioRunning);
    EXPECT_EQ (phoneDevice(), "NATIVE AUDIO OFF");
    ASSERT_EQ (dialogs.requests.size(), 1u);
    EXPECT_EQ (dialogs.requests[0].title, "Audio");
    EXPECT_EQ (dialogs.requests[0].message, "No audio device");

    // The server's ports chosen again on the page, the device left closed:
    // a START the server never answers reads as starting, then off with
    // the alert at 10 s.
    setup.inputDeviceName = setup.outputDeviceName = "system";
    ASSERT_EQ (manager.setAudioDeviceSetup (setup, true), "");
    manager.closeAudioDevice();
    server.freeze();
    console.pressStartAudio();
    EXPECT_EQ (header(), "STOP AUDIO / AUDIO STARTING | CPU 0%");
    EXPECT_EQ (phoneDevice(), "NATIVE AUDIO OFF");
    ASSERT_TRUE (velktest::pumpUntil (
        [&]
        {
            tickAt (at += 40.0);
            return dialogs.requests.size() > 1;
        },
        15000));
    EXPECT_EQ (header(), "START AUDIO / AUDIO OFF | CPU 0%");
    EXPECT_EQ (dialogs.requests.back().title, "Audio");
    EXPECT_EQ (dialogs.requests.back().message, JackClientHost::notAnsweringText());

    server.thaw();
    ASSERT_TRUE (velktest::pumpUntil ([] { return JackClientHost::getInstance().isAnswering(); }, 5000));
    console.pressStartAudio();
    EXPECT_TRUE (live());
    EXPECT_TRUE (header().startsWith ("STOP AUDIO / AUDIO ON | CPU "));
    EXPECT_EQ (dialogs.requests.size(), 2u);
    console.pressStartAudio();
}

// A server frozen under running audio, with nothing asked of it: the header
// and the phone read AUDIO OFF within a second or two and audio comes back
// with the server; frozen for 10 s it is given up with the "Audio" alert,
// once, though the deactivation the stop leaves is given up again later.
TEST_F (AudioTickOwnServer, aServerThatStopsAnsweringReadsAsOffAtOnceAndIsGivenUpAfterTenSeconds)
{
    auto headerBecomes = [&] (const juce::String& text, int ms)
    {
        return velktest::pumpUntil ([&] { return header() == text; }, ms);
    };

    console.pressStartAudio();
    ASSERT_TRUE (live()) << (dialogs.requests.empty() ? juce::String() : dialogs.requests[0].message);
    ASSERT_TRUE (header().startsWith ("STOP AUDIO / AUDIO ON | CPU "));

    // Frozen 4 s: off while frozen, on again after, nothing to say.
    server.freeze();
    EXPECT_TRUE (headerBecomes ("STOP AUDIO / AUDIO OFF | CPU 0%", 3000)) << header();
    EXPECT_EQ (phoneDevice(), "NATIVE AUDIO OFF");
    velktest::pump (2500);
    EXPECT_EQ (header(), "STOP AUDIO / AUDIO OFF | CPU 0%");
    server.thaw();
    EXPECT_TRUE (live());
    EXPECT_TRUE (header().startsWith ("STOP AUDIO / AUDIO ON | CPU ")) << header();
    EXPECT_EQ (phoneDevice(), "NATIVE AUDIO LIVE");
    EXPECT_TRUE (dialogs.requests.empty());

    // Frozen for good: given up at 10 s and not before, as START AUDIO would be.
    server.freeze();
    const auto frozenAt = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (velktest::pumpUntil (
        [&]
        {
            tickAt (at += 40.0);
            return !dialogs.requests.empty();
        },
        15000));
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - frozenAt, 9500.0);
    EXPECT_EQ (header(), "START AUDIO / AUDIO OFF | CPU 0%");
    EXPECT_FALSE (m.audioRunning);
    EXPECT_EQ (phoneDevice(), "NATIVE AUDIO OFF");
    EXPECT_EQ (dialogs.requests[0].title, "Audio");
    EXPECT_EQ (dialogs.requests[0].message, JackClientHost::notAnsweringText());

    // The stop's deactivation gets no answer either: given up, not told again.
    ASSERT_TRUE (velktest::pumpUntil ([] { return !JackClientHost::getInstance().isAnswering(); }, 15000));
    velktest::pumpUntil (
        [&]
        {
            tickAt (at += 40.0);
            return false;
        },
        1000);
    EXPECT_EQ (dialogs.requests.size(), 1u);

    server.thaw();
    ASSERT_TRUE (velktest::pumpUntil ([] { return JackClientHost::getInstance().isAnswering(); }, 5000));
    console.pressStartAudio();
    EXPECT_TRUE (live());
    EXPECT_TRUE (header().startsWith ("STOP AUDIO / AUDIO ON | CPU ")) << header();
    EXPECT_EQ (dialogs.requests.size(), 1u);
    console.pressStartAudio();
}

TEST_F (AudioTalk, talkIsReleasedWhenAudioIsOffOrMuteAllIsOn)
{
    ASSERT_TRUE (connect());
    auto& engine = console.getEngine();
    m.talkHold = true;
    engine.talkActive.exchange (true);
    tickAt (0);
    EXPECT_FALSE (engine.talkActive.load()) << "audio is off";

    console.pressStartAudio();
    ASSERT_TRUE (m.audioRunning);
    engine.talkActive.exchange (true);
    tickAt (40);
    EXPECT_TRUE (engine.talkActive.load()) << "held by the surface's talk hold";
    EXPECT_TRUE (console.consoleButton (Console::talkButton).getToggleState());

    console.toggleMuteAll();
    tickAt (80);
    EXPECT_FALSE (engine.talkActive.load());
    EXPECT_FALSE (console.consoleButton (Console::talkButton).getToggleState());

    console.toggleMuteAll();
    m.talkHold = false;
    engine.talkActive.exchange (true);
    tickAt (120);
    EXPECT_FALSE (engine.talkActive.load()) << "nothing holds it";
}

TEST_F (AudioTick, muteAllKeepsTheEngineHeldWhileAudioIsOffAndFollowsItWhileOn)
{
    auto& engine = console.getEngine();
    console.toggleMuteAll();
    EXPECT_TRUE (engine.engineHold.load());
    EXPECT_TRUE (console.consoleButton (Console::muteAllButton).getToggleState());
    console.toggleMuteAll();
    EXPECT_TRUE (engine.engineHold.load()) << "still silent until START AUDIO";

    console.toggleMuteAll();
    console.pressStartAudio();
    ASSERT_TRUE (m.audioRunning);
    EXPECT_TRUE (engine.engineHold.load()) << "audio starts silent under MUTE ALL";
    console.toggleMuteAll();
    EXPECT_FALSE (engine.engineHold.load());
}

//==============================================================================

TEST (ConsoleTeardown, stopsAudioAndLeavesTheEngineHeld)
{
    velktest::DialogRecorder dialogs;
    auto console = std::make_unique<Console> (false, nullptr);
    auto engine = console->getEngineReference();

    console->pressStartAudio();
    ASSERT_TRUE (console->model().audioRunning) << (dialogs.requests.empty() ? juce::String() : dialogs.requests[0].message);
    ASSERT_NE (engine->getDeviceManager().getCurrentAudioDevice(), nullptr);
    ASSERT_FALSE (engine->engineHold.load());
    engine->talkActive.exchange (true);

    console.reset();

    EXPECT_TRUE (engine->engineHold.load());
    EXPECT_FALSE (engine->talkActive.load());
    EXPECT_FALSE (engine->isCallbackRegistered());
    EXPECT_EQ (engine->getDeviceManager().getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (engine.use_count(), 1) << "the console released its engine";
}

TEST (ConsoleTeardown, aPersistentConsoleStartsAudio500MsAfterConstructionWithoutSavedState)
{
    velktest::DialogRecorder dialogs;
    Console console (true, nullptr);
    EXPECT_TRUE (console.model().sceneStorage);
    EXPECT_FALSE (console.model().audioRunning);

    ASSERT_TRUE (velktest::pumpUntil ([&] { return console.model().audioRunning; }, 5000))
        << (dialogs.requests.empty() ? juce::String() : dialogs.requests[0].message);
    EXPECT_EQ (console.getStartAudioButton().getButtonText(), "STOP AUDIO");
    EXPECT_NE (console.getEngine().getDeviceManager().getCurrentAudioDevice(), nullptr);
}

TEST (ConsoleTeardown, aSavedStateThatCannotYetBeRecalledLeavesAudioOff)
{
    velktest::DialogRecorder dialogs;
    ASSERT_TRUE (getDataFolder().createDirectory());
    ASSERT_TRUE (getDataFolder().getChildFile ("last-saved-session.json").replaceWithText ("{}"));

    Console console (true, nullptr);
    velktest::pump (900);
    EXPECT_FALSE (console.model().audioRunning);
}

TEST (ConsoleTeardown, theDelayedStartDoesNothingWhenTheConsoleIsGoneOrAJobRuns)
{
    velktest::DialogRecorder dialogs;
    {
        Console gone (true, nullptr);
    }
    velktest::pump (700);

    Console busy (true, nullptr);
    busy.model().rackBusy = true;
    velktest::pump (900);
    EXPECT_FALSE (busy.model().audioRunning);
}
