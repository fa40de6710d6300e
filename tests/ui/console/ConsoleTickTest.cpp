// The console tick: the CPU load meter and the texts and LEDs it keeps up to
// date. Times come from a clock the test sets.

#include "TestSupport.h"
#include "UiTestSupport.h"
#include "engine/ConsoleAudioEngine.h"
#include "ui/console/Console.h"
#include "ui/console/ConsoleSurface.h"
#include "ui/model/CpuLoadMeter.h"
#include "ui/console/Strip.h"

#include <gtest/gtest.h>

#include <cmath>

using nativeUI::Console;
using nativeUI::CpuLoadMeter;

namespace
{
// One call of update() with the state expected right after it: the first five fields are its
// arguments in order, the last three what the meter must then hold and print.
struct LoadStep
{
    double now;
    bool running;
    double cpu;
    double peakIn;
    // A running total, not a count per step: 2 on the first update raises no flag, the rise to 3
    // does.
    juce::int64 overruns;
    // Unrounded, while the label rounds: 50 * e1 is 31.606 here and prints as 32%.
    double smoothed;
    double peak;
    const char* label;
};

// One sequence of updates per case; each step states the meter afterwards.
struct LoadCase
{
    // Becomes the suffix of the test's name, so it must be unique and hold only letters, digits
    // and underscores.
    const char* name;
    std::vector<LoadStep> steps;
};

class CpuLoadMeterSequences : public ::testing::TestWithParam<LoadCase>
{
};

// Share of a jump that the smoothing covers after one time constant, about 0.632, and below it
// after two, about 0.865.
const double e1 = 1.0 - std::exp (-1.0);
const double e2 = 1.0 - std::exp (-2.0);
} // namespace

TEST_P (CpuLoadMeterSequences, smoothHoldAndFlagTheLoad)
{
    // The meter carries state from step to step, so each case gets a fresh one and the order of
    // its steps matters.
    CpuLoadMeter meter;

    for (auto& s : GetParam().steps)
    {
        EXPECT_EQ (meter.update (s.now, s.running, s.cpu, s.peakIn, s.overruns), s.running) << s.now;
        EXPECT_NEAR (meter.smoothed, s.smoothed, 1e-9) << s.now;
        EXPECT_NEAR (meter.peak, s.peak, 1e-9) << s.now;
        EXPECT_EQ (meter.labelText (s.running), s.label) << s.now;
    }
}

// Holds end at exactly 3000 ms: a peak of 90 set at 250 still stands at 3000, after 2750 ms, and
// gives way to 20 at 3250. The ten-second gap is cut to two, giving 50 * e2 = 43.2; uncut it would
// come to almost 50. After a stop the next reading is taken whole, 30 and not 30 * e1 = 19, and
// the overrun total of 7 is only a baseline.
INSTANTIATE_TEST_SUITE_P (Cases, CpuLoadMeterSequences,
                          ::testing::Values (LoadCase{"stoppedReadsOffAndResets",
                                                      {{0, true, 40, 60, 0, 40, 60, "AUDIO ON | CPU 40%\nPEAK 60%"},
                                                       {250, false, 40, 60, 0, 0, 0, "AUDIO OFF | CPU 0%"}}},
                                             LoadCase{"firstUpdateAfterStartIsUnsmoothed",
                                                      {{0, false, 0, 0, 0, 0, 0, "AUDIO OFF | CPU 0%"},
                                                       {1000, true, 30, 35, 7, 30, 35, "AUDIO ON | CPU 30%\nPEAK 35%"}}},
                                             LoadCase{"smoothsWithOneSecondTimeConstant",
                                                      {{0, true, 0, 10, 0, 0, 10, "AUDIO ON | CPU 0%\nPEAK 10%"},
                                                       {1000, true, 50, 10, 0, 50 * e1, 10, "AUDIO ON | CPU 32%\nPEAK 10%"}}},
                                             LoadCase{"aGapLongerThanTwoSecondsCountsAsTwo",
                                                      {{0, true, 0, 10, 0, 0, 10, "AUDIO ON | CPU 0%\nPEAK 10%"},
                                                       {10000, true, 50, 10, 0, 50 * e2, 10, "AUDIO ON | CPU 43%\nPEAK 10%"}}},
                                             LoadCase{"aHighPeakIsHeldForThreeSeconds",
                                                      {{0, true, 10, 10, 0, 10, 10, "AUDIO ON | CPU 10%\nPEAK 10%"},
                                                       {250, true, 10, 90, 0, 10, 90, "AUDIO ON | CPU 10%\nPEAK 90% ! HIGH"},
                                                       {3000, true, 10, 20, 0, 10, 90, "AUDIO ON | CPU 10%\nPEAK 90% ! HIGH"},
                                                       {3250, true, 10, 20, 0, 10, 20, "AUDIO ON | CPU 10%\nPEAK 20%"}}},
                                             LoadCase{"aHigherPeakReplacesAHeldOne",
                                                      {{0, true, 10, 86, 0, 10, 86, "AUDIO ON | CPU 10%\nPEAK 86% ! HIGH"},
                                                       {250, true, 10, 95, 0, 10, 95, "AUDIO ON | CPU 10%\nPEAK 95% ! HIGH"}}},
                                             LoadCase{"aNewOverrunShowsOverloadForThreeSeconds",
                                                      {{0, true, 10, 10, 2, 10, 10, "AUDIO ON | CPU 10%\nPEAK 10%"},
                                                       {250, true, 10, 10, 3, 10, 100, "AUDIO ON | CPU 10%\nPEAK 100% ! OVERLOAD"},
                                                       {3000, true, 10, 10, 3, 10, 100, "AUDIO ON | CPU 10%\nPEAK 100% ! OVERLOAD"},
                                                       {3250, true, 10, 10, 3, 10, 10, "AUDIO ON | CPU 10%\nPEAK 10%"}}}),
                          [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================

using TickTest = velktest::ClockedConsoleTest;

TEST_F (TickTest, runsAtTwentyFiveHertzFromConstruction)
{
    EXPECT_TRUE (console.isTimerRunning());
    // 1000 ms / 25 = 40 ms between ticks.
    EXPECT_EQ (console.getTimerInterval(), 40);
}

// A beat lasts 60000 / tempo ms, counted from the last tap. At the initial 120 BPM that is 500 ms,
// so 1599 is 99 ms into the second beat and lit, 1600 is 100 ms in and dark.
TEST_F (TickTest, tapLedsAreLitForTheFirstHundredMillisecondsOfEachBeat)
{
    m.lastTapMs = 1000.0;
    const std::pair<double, bool> cases[] = {{1000, true}, {1099, true}, {1100, false}, {1499, false},
                                             {1500, true}, {1599, true}, {1600, false}, {4000, true}};

    for (auto [ms, lit] : cases)
    {
        tickAt (ms);
        EXPECT_EQ (console.consoleButton (Console::tapButton).getToggleState(), lit) << ms;
        EXPECT_EQ (console.consoleButton (Console::secondTapButton).getToggleState(), lit) << ms;
    }

    // A beat is now 1000 ms: 1900 lies 900 ms into the first, 2050 lies 50 ms into the next.
    m.tempo = 60.0;
    tickAt (1900);
    EXPECT_FALSE (console.consoleButton (Console::tapButton).getToggleState());
    tickAt (2050);
    EXPECT_TRUE (console.consoleButton (Console::tapButton).getToggleState());
}

TEST_F (TickTest, showsTheTempoAndIdleAudioState)
{
    tickAt (0);
    EXPECT_EQ (console.consoleButton (Console::tempoButton).getButtonText(), "120.0 BPM");
    EXPECT_EQ (console.getStartAudioButton().getButtonText(), "START AUDIO");
    EXPECT_EQ (console.getCpuLabel().getText(), "AUDIO OFF | CPU 0%");
    EXPECT_EQ (console.getCpuLabel().findColour (juce::Label::textColourId), juce::Colour (0xff66df89));

    m.tempo = 133.0;
    tickAt (40);
    EXPECT_EQ (console.consoleButton (Console::tempoButton).getButtonText(), "133.0 BPM");
}

TEST_F (TickTest, startAudioIsDisabledWhileAScanOrAPluginJobRuns)
{
    // The pair with both flags clear comes last, to show that the button is enabled again after
    // having been disabled.
    for (auto [scan, rack] : {std::pair{true, false}, std::pair{false, true}, std::pair{false, false}})
    {
        m.scanBusy = scan;
        m.rackBusy = rack;
        tickAt (now + 40);
        EXPECT_EQ (console.getStartAudioButton().isEnabled(), !scan && !rack);
    }
}

TEST_F (TickTest, aSelectionMadeElsewhereReachesTheLabelWithinOneTick)
{
    // Written straight to the model, past selectChannel(), so the tick has to bring it to the
    // label. Ids count from 0 across all kinds of strips: 2 is CH 03, 60 is BUS 02.
    m.selectedStrip = 60;
    tickAt (0);
    EXPECT_EQ (console.getSelectedLabel().getText(), "SELECTED\nBUS 02");
}

TEST_F (TickTest, aRenameOnEitherConsoleReachesEveryPlaceTheNameShows)
{
    // CH 03 selected, its INPUT deck panel above it, and a second console.
    console.setDeckView (Console::inputDeck);
    console.selectChannel (2);
    // Shares the model of the first console, its host. Being local, it is destroyed before the
    // fixture's console it points to.
    Console second (false, &console);

    // Searches by id, so the caller need not know a strip's position on the layer. The surface
    // keeps ownership of the result; null means it holds no such strip.
    auto stripFor = [] (Console& c, int id) -> nativeUI::Strip*
    {
        for (auto& strip : c.getSurface().getStrips())
            if (strip->getStripId() == id)
                return strip.get();

        return nullptr;
    };

    // Typed into the name field of CH 03 on the second console.
    auto* typedInto = stripFor (second, 2);
    ASSERT_NE (typedInto, nullptr);
    // The label has a text editor only while it is being edited, so this must precede
    // getCurrentTextEditor().
    typedInto->name.showEditor();
    ASSERT_NE (typedInto->name.getCurrentTextEditor(), nullptr);
    typedInto->name.getCurrentTextEditor()->setText ("KICK IN");
    // false keeps the typed text; true would discard it and rename nothing.
    typedInto->name.hideEditor (false);
    ASSERT_EQ (m.strips[2].name, "KICK IN");

    tickAt (40);

    auto* shown = stripFor (console, 2);
    ASSERT_NE (shown, nullptr);
    EXPECT_EQ (shown->name.getText(), "KICK IN");
    EXPECT_EQ (console.getSelectedLabel().getText(), "SELECTED\nKICK IN");

    const auto& strips = console.getSurface().getStrips();
    const auto& panels = console.getSurface().getDeckPanels();
    // The panels are looked up by index below, so this first makes sure that index 2 is strip 2.
    ASSERT_EQ (strips[2]->getStripId(), 2);
    ASSERT_GT (panels.size(), 2);
    EXPECT_EQ (panels[2]->title.getText(), "KICK IN");
    // The neighbour keeps its name: the rename reached one panel, not the whole row.
    EXPECT_EQ (panels[3]->title.getText(), "CH 04");
}
