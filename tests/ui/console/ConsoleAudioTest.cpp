// The console with audio running on the test JACK server: START AUDIO and
// STOP AUDIO as the tick shows them, MUTE ALL and talkback, the delayed start
// of a persistent console, and teardown with audio running.

#include "TestSupport.h"
#include "MidiConsoleTestSupport.h"
#include "UiTestSupport.h"
#include "engine/ConsoleAudioEngine.h"
#include "engine/DataFolder.h"
#include "ui/console/Console.h"

#include <gtest/gtest.h>

using nativeUI::Console;

using AudioTick = velktest::ClockedConsoleTest;
// The surface's talk hold lasts only while its MIDI input is open.
using AudioTalk = velktest::MidiConsoleTest;

TEST_F (AudioTick, followsAudioStartAndStopOnTheRealDevice)
{
    console.pressStartAudio();
    ASSERT_TRUE (m.audioRunning) << (dialogs.requests.empty() ? juce::String() : dialogs.requests[0].message);
    ASSERT_TRUE (velktest::pumpUntil ([this] { return console.getEngine().loadStats()["driverXruns"].isInt(); }, 5000));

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
