// The output patch and the patch page's crosspoints, checked on the engine's
// patch flags and the model, on a console without a window.

#include "ui/mixing/PatchPage.h"
#include "MixingTestSupport.h"
#include "UiTestSupport.h"
#include "engine/ConsoleAudioEngine.h"
#include "engine/PatchNumbering.h"
#include "session/SceneBankActions.h"
#include "session/SessionCapture.h"

#include <gtest/gtest.h>

using nativeUI::Console;
using Page = Console::PatchPage;

namespace
{
class PatchTest : public velktest::ClockedConsoleTest
{
protected:
    Page page{console};
    Page::Grid& grid = page.getGrid();
    ConsoleAudioEngine& engine = console.getEngine();

    // Rows lit in the engine for one output.
    std::vector<int> engineRows (int output)
    {
        std::vector<int> rows;

        for (int r = 0; r < patchRows::numSources; ++r)
            if (engine.outputPatch[r][output].load())
                rows.push_back (r);

        return rows;
    }

    juce::StringArray rowLabels()
    {
        juce::StringArray labels;

        for (auto& r : grid.rows())
            labels.add (r.label);

        return labels;
    }

    // The centre of a crosspoint in grid coordinates.
    static juce::Point<int> cellCentre (int row, int column) { return {190 + 26 * column + 13, 28 + 26 * row + 13}; }

    void click (int row, int column) { velktest::clickAt (grid, cellCentre (row, column)); }

    void dragAcross (std::initializer_list<std::pair<int, int>> cells)
    {
        auto first = *cells.begin();
        grid.mouseDown (velktest::mouseAt (grid, cellCentre (first.first, first.second)));

        for (auto [row, column] : cells)
            grid.mouseDrag (velktest::mouseAt (grid, cellCentre (row, column)));

        grid.mouseUp (velktest::mouseAt (grid, {}));
    }
};
} // namespace

TEST_F (PatchTest, outputCrosspointsPatchReplaceAndUnpatchOneSourcePerOutput)
{
    page.setMode (Page::directMode);
    const int output = 6;

    click (0, output);
    EXPECT_EQ (engineRows (output), std::vector<int>{patchRows::direct + 0}) << "INPUT DIRECT 1 on output 7";
    EXPECT_EQ (m.outputAssignment[(size_t)output], 1);
    EXPECT_TRUE (grid.isAssigned (0, output));

    click (3, output);
    EXPECT_EQ (engineRows (output), std::vector<int>{patchRows::direct + 3}) << "another source replaces";

    click (3, output);
    EXPECT_TRUE (engineRows (output).empty()) << "a second click leaves NONE";
    EXPECT_EQ (m.outputAssignment[(size_t)output], 0);

    // Outputs 1-2 keep master L/R throughout.
    EXPECT_EQ (engineRows (0), std::vector<int>{patchRows::masterL});
}

TEST_F (PatchTest, patchOutputIgnoresOutputsAndPositionsOutOfRange)
{
    const auto before = m.outputAssignment;

    for (auto [output, position] : {std::pair{-1, 1}, {48, 1}, {0, -1}, {0, 196}})
        console.patchOutput (output, position);

    EXPECT_EQ (m.outputAssignment, before);
    EXPECT_EQ (engineRows (0), std::vector<int>{patchRows::masterL});

    console.patchOutput (47, 195);
    EXPECT_EQ (engineRows (47), std::vector<int>{patchRows::fxRight + 7}) << "last source, FX R 8";
}

TEST_F (PatchTest, aDragFromALitCellOnlyClearsAndFromAnUnlitOneOnlyLights)
{
    page.setMode (Page::directMode);
    console.patchOutput (11, 1 + 2); // INPUT DIRECT 3 on output 12

    // From unlit (row 2, column 10) across the lit cell (row 2, column 11): lights only.
    dragAcross ({{2, 10}, {2, 11}, {2, 12}});
    EXPECT_TRUE (grid.isAssigned (2, 10));
    EXPECT_TRUE (grid.isAssigned (2, 11)) << "a lighting sweep never clears";
    EXPECT_TRUE (grid.isAssigned (2, 12));

    console.patchOutput (13, 1 + 5);
    // From lit (row 2, column 10) across unlit (row 2, column 13): clears only.
    dragAcross ({{2, 10}, {2, 13}, {2, 11}});
    EXPECT_FALSE (grid.isAssigned (2, 10));
    EXPECT_FALSE (grid.isAssigned (2, 11));
    EXPECT_EQ (m.outputAssignment[13], 1 + 5) << "a clearing sweep never lights";
    EXPECT_TRUE (grid.isAssigned (2, 12)) << "not crossed";
}

TEST_F (PatchTest, rowsFollowTheModeAndEachStripsStereoFlag)
{
    m.strips[51].name = "DRUMS";
    m.strips[51].stereo = true;
    m.strips[52].name = "VOX";
    m.strips[52].stereo = false;

    const struct
    {
        int mode;
        int count;
        juce::StringArray first;
    } cases[] = {
        {Page::inputMode, 48, {"USB INPUT 1", "USB INPUT 2"}},    {Page::directMode, 48, {"INPUT DIRECT 1", "INPUT DIRECT 2"}},
        {Page::groupMode, 9, {"DRUMS L", "DRUMS R", "VOX MONO"}}, {Page::masterMode, 3, {"MASTER L", "MASTER R", "MONO"}},
        {Page::recordMode, 48, {"RECORD PRE-INSERT 1"}},          {Page::phonesMode, 2, {"PHONES L", "PHONES R"}},
    };

    for (const auto& c : cases)
    {
        page.setMode (c.mode);
        const auto labels = rowLabels();
        EXPECT_EQ (labels.size(), c.count) << c.mode;

        for (int i = 0; i < c.first.size(); ++i)
            EXPECT_EQ (labels[i], c.first[i]) << c.mode;

        EXPECT_EQ (grid.getHeight(), 28 + 26 * c.count) << "the grid resizes to its rows";
    }

    // The mono group's right-hand copy is listed as a source, never as a row.
    const auto sources = console.outputSources();
    EXPECT_EQ (sources[(size_t)(148 + 1)].label, "VOX MONO COPY");
    page.setMode (Page::groupMode);
    EXPECT_FALSE (rowLabels().contains ("VOX MONO COPY"));
}

TEST_F (PatchTest, inputModeConnectsAndDisconnectsChannelsAndClearsStereoWithoutASource)
{
    auto& ch1 = m.strips[0];
    ch1.input = 4;
    ch1.stereo = true;

    click (4, 0);
    EXPECT_EQ (ch1.input, -1);
    EXPECT_FALSE (ch1.stereo);
    EXPECT_EQ (engine.inputSource[0].load(), -1);

    click (9, 0);
    EXPECT_EQ (engine.inputSource[0].load(), 9);

    ch1.stereo = true;
    click (47, 0);
    EXPECT_EQ (ch1.input, 47);
    EXPECT_FALSE (ch1.stereo) << "USB 48 has no right-hand neighbour";

    // CLEAR SELECTED acts on the last column touched, as a click to none does.
    ch1.stereo = true;
    page.clearSelected();
    EXPECT_EQ (ch1.input, -1);
    EXPECT_FALSE (ch1.stereo) << "a stereo input without a source would make the next scene unreadable";
}

TEST_F (PatchTest, clearSelectedRightAfterOpeningActsOnColumnZero)
{
    console.patchOutput (0, 5);
    page.setMode (Page::directMode);
    page.clearSelected();
    EXPECT_EQ (m.outputAssignment[0], 0);
    EXPECT_TRUE (engineRows (0).empty());
    EXPECT_EQ (m.outputAssignment[1], 90) << "MASTER R untouched";
}

TEST_F (PatchTest, phonesNeverShareAnOutputAndTheLitCellTurnsThemOff)
{
    page.setMode (Page::phonesMode);
    auto& mix = engine.mixState;

    click (0, 10);
    click (1, 11);
    EXPECT_TRUE (m.phonesOn);
    EXPECT_EQ (mix.monitorOutL.load(), 10);
    EXPECT_EQ (mix.monitorOutR.load(), 11);
    EXPECT_TRUE (mix.monitorOn.load());

    // Either side onto the other's output is refused and the pair stays as it was,
    // on or off; moving the pair up one output at a time works from the right.
    struct Case
    {
        bool on;
        int row, column;
        int left, right;
        bool refused;
    };

    const Case cases[] = {
        {true, 1, 10, 10, 11, true},   // R onto L's output
        {true, 0, 11, 10, 11, true},   // L onto R's output
        {false, 0, 11, 10, 11, true},  // the same while off
        {true, 1, 12, 10, 12, false},  // the pair moves up: R first
        {true, 0, 11, 11, 12, false},  // then L
        {true, 0, 12, 11, 12, true},   // L onto R, the other way round
    };

    for (const auto& c : cases)
    {
        const juce::String what = juce::String (c.row == 0 ? "L" : "R") + " onto output " + juce::String (c.column + 1) +
                                  (c.on ? " (on)" : " (off)");
        m.phonesOn = c.on;
        console.applyPhones();
        dialogs.requests.clear();

        click (c.row, c.column);
        EXPECT_EQ (m.phonesLeft, c.left) << what;
        EXPECT_EQ (m.phonesRight, c.right) << what;
        EXPECT_EQ (m.phonesOn, c.refused ? c.on : true) << what;
        EXPECT_EQ (mix.monitorOn.load(), m.phonesOn) << what;
        EXPECT_EQ (mix.monitorOutL.load(), c.left) << what;
        EXPECT_EQ (mix.monitorOutR.load(), c.right) << what;
        ASSERT_EQ (dialogs.requests.size(), c.refused ? 1u : 0u) << what;

        if (c.refused)
            EXPECT_EQ (dialogs.requests[0].message, "Output L dan R harus berbeda.") << what;

        EXPECT_EQ (SceneBankActions::validate (console, SessionCapture::captureSession (console, true), false), "") << what;
    }

    // A drag along PHONES L from its lit cell only clears; one onto R's output is refused there.
    dragAcross ({{0, 11}, {0, 12}, {0, 13}});
    EXPECT_FALSE (m.phonesOn) << "the lit PHONES L cell";
    EXPECT_FALSE (mix.monitorOn.load());
    EXPECT_EQ (m.phonesLeft, 11);

    dialogs.requests.clear();
    dragAcross ({{0, 14}, {0, 13}, {0, 12}});
    EXPECT_EQ (m.phonesLeft, 13) << "the last output the drag could take";
    EXPECT_EQ (m.phonesRight, 12);
    EXPECT_TRUE (m.phonesOn);
    EXPECT_EQ (dialogs.requests.size(), 1u);
}

TEST_F (PatchTest, nothingChangesWhileAPluginJobRunsOrOnTheFixedLabelsAfterScrolling)
{
    page.setMode (Page::directMode);
    const auto before = m.outputAssignment;

    m.rackBusy = true;
    click (0, 20);
    EXPECT_EQ (m.outputAssignment, before);
    m.rackBusy = false;

    page.setSize (600, 400);
    page.getViewport().setViewPosition (26 * 10, 26 * 5);
    const auto view = page.getViewport().getViewPosition();

    // The label column and the header row stay in view over cells that lie under them.
    velktest::clickAt (grid, {view.x + 100, view.y + 100});
    velktest::clickAt (grid, {view.x + 300, view.y + 10});
    EXPECT_EQ (m.outputAssignment, before);
    EXPECT_FALSE (grid.cellAt (juce::Point<int> (view.x + 189, view.y + 100)).has_value());
    EXPECT_TRUE (grid.cellAt (juce::Point<int> (view.x + 191, view.y + 100)).has_value());

    // A right-button press does nothing either.
    grid.mouseDown (velktest::mouseAt (grid, cellCentre (8, 20), false));
    EXPECT_EQ (m.outputAssignment, before);
}
