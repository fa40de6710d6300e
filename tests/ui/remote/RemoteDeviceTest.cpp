// The remote tick with real neighbours: a fader posted like a phone's moves a
// channel carrying a tone from the test JACK server, and the complete view's
// secondary console, shown on the test display, leaves the remote work alone.

#include "JackToneClient.h"
#include "RemoteConsoleFixture.h"
#include "TestSkip.h"
#include "TestSupport.h"
#include "engine/FaderLaw.h"

#include <gtest/gtest.h>

using RemoteDevice = velktest::RemoteConsoleTest;

// Follows one fader post from HTTP through the queue and a tick into the engine, then back out
// through the served fast state. A real tone runs through channel 1, so the meter part of the
// answer cannot pass on silence.
TEST_F (RemoteDevice, aPostedFaderReachesTheEngineOnTheNextTickAndTheFastStateWithinTwo)
{
    if (juce::SystemStats::getEnvironmentVariable ("JACK_DEFAULT_SERVER", {}).isEmpty())
        VELK_SKIP_OUTSIDE_CI() << "needs the JACK server of scripts/test.sh";

    console.pressStartAudio();
    ASSERT_TRUE (m.audioRunning) << (dialogs.requests.empty() ? juce::String() : dialogs.requests[0].message);
    ASSERT_EQ (m.strips[0].input, 0) << "channel 1 listens to input 1";

    velktest::JackToneClient tone;
    ASSERT_TRUE (tone.isOpen());
    const auto in1 = tone.consolePort ("in_1", true), out1 = tone.consolePort ("out_1", false);
    ASSERT_TRUE (in1.isNotEmpty() && out1.isNotEmpty()) << "the console's ports are not on the server";
    ASSERT_TRUE (tone.connect (in1, out1));
    // Gives the tone time to run through the new connections before the first tick reads the
    // meters.
    velktest::pump (200);

    tick(); // count 1: the fader's post arrives between ticks
    // 202 only says that the command was accepted. It takes effect on the tick below, which is why
    // the gain is read after that tick.
    ASSERT_EQ (post (R"({"type":"fader","kind":"channel","index":0,"value":64})"), 202);
    tick();
    EXPECT_FLOAT_EQ (engine().inputFaderGain[0].load(), faderPositionToGain (64.0f));

    bool shown = false;

    // The first pass fetches right after the tick that ran the post, the second after 40 ms and
    // one more tick. That makes two ticks at most between the post and the fast state showing it.
    for (int ticks = 0; ticks < 2 && !shown; ++ticks)
    {
        if (ticks > 0)
        {
            velktest::pump (40);
            tick();
        }

        const auto fast = json ("/api/fast");
        // Both conditions must hold in the same answer. 64 has an exact floating-point form, so
        // the fader can be compared without a tolerance.
        shown = (double)fast["values"]["channel"][0][0] == 64.0 && (double)fast["meters"]["input"][0] > 0.0;
    }

    EXPECT_TRUE (shown) << text ("/api/fast").substring (0, 300);
    console.pressStartAudio();
}

TEST_F (RemoteDevice, theSecondMonitorsConsoleLeavesTheQueueTheLeaseAndThePluginWindowAlone)
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    console.showCompleteView (display->userArea.getCentre(), false);
    auto* second = console.getSecondConsole();
    ASSERT_NE (second, nullptr);
    ASSERT_TRUE (velktest::pumpUntil ([&] { return second->isShowing(); }, 5000));
    // From here the second console's callback runs only when the loop below calls it, so the
    // number of its ticks is known.
    second->stopTimer();

    // One primary tick before the baseline is taken. It accounts for the counter of 1 expected
    // further down.
    tick();
    const auto state = text ("/api/state");
    auto& lease = console.headAmp().getLease();
    // The lease has to be held here, otherwise a second console that ended it would leave nothing
    // to notice.
    ASSERT_TRUE (lease.grant (console.headAmp().now()));
    const auto leaseGeneration = lease.getGeneration();
    const auto generation = server().getGeneration();
    ASSERT_EQ (post (R"({"type":"fader","kind":"channel","index":0,"value":64})"), 202);

    // Thirty ticks of the second console while the primary stands still: whatever changes in
    // between was changed by the second one.
    for (int i = 0; i < 30; ++i)
        second->timerCallback();

    EXPECT_EQ (server().getGeneration(), generation) << "the phone's plug-in window was not ended";
    EXPECT_EQ (lease.getGeneration(), leaseGeneration);
    EXPECT_FALSE (lease.isExpired());
    EXPECT_EQ (console.remoteTickState().counter, 1);
    EXPECT_EQ (second->remoteTickState().counter, 0);
    EXPECT_FLOAT_EQ (m.strips[0].fader, 0.0f) << "the queue waits for the primary";
    // The state is compared as whole text, so a change to any served field shows, not only to the
    // fader.
    EXPECT_EQ (text ("/api/state"), state);

    // The post was still queued, and the primary's next tick runs it. This also proves that the
    // unchanged fader above was not due to a lost command.
    tick();
    EXPECT_FLOAT_EQ (m.strips[0].fader, 64.0f);
    lease.takeBack();
}
