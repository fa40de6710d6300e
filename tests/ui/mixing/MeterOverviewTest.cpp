// The meter overview: bar colours and heights read from rendered pixels away
// from text, bars per strip kind, filters and scrolling.

#include "ui/mixing/MeterOverview.h"
#include "MixingTestSupport.h"
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "engine/ConsoleAudioEngine.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace nativeUI;

namespace
{
// The first three are the fills of a lit bar by level; empty is the unlit part of a bar, which
// differs from the cell's own background between two bars.
const juce::Colour red (0xffff0000), yellow (0xffffff00), green (0xff32cd32), empty (0xff15252a);

// One row for each of the 99 strip ids, the same count and order as Console::meterRows(), because
// the filters pick their sections by index.
std::vector<MeterOverview::Row> silentRows()
{
    std::vector<MeterOverview::Row> rows (99);

    for (int i = 0; i < 99; ++i)
        rows[(size_t)i].name = "S" + juce::String (i);

    return rows;
}

// Painting uses the rows fetched before it, so fetchRows() must run first for the image to show
// what rowsSource gives now. The component is drawn into memory and needs no window.
juce::Image render (MeterOverview& overview)
{
    overview.fetchRows();
    juce::Image image (juce::Image::ARGB, overview.getWidth(), overview.getHeight(), true);
    juce::Graphics g (image);
    overview.paintEntireComponent (g, true);
    return image;
}

// A pixel near the bottom of bar `bar` of `bars` in cell j of the first line of a section at the top.
juce::Colour barPixel (const juce::Image& image, int cell, int bars, int bar, int y = 180)
{
    const float o = 30.0f; // inner width 48 - 18 at a 54-pixel cell
    // Cell 0 with one bar gives x = 3 + 9 + 3 = 15, and cell 1 gives 69. With two bars each is 15
    // wide, so the right bar of cell 0 is read at x = 30. Changing the cell layout in the overview
    // means changing these offsets.
    const int x = (int)(3.0f + 54.0f * (float)cell + 9.0f + (o / (float)bars) * (float)bar + 3.0f);
    return image.getPixelAt (x, y);
}
} // namespace

TEST (MeterOverviewBars, colourAndHeightFollowThePeakInDbfs)
{
    // The height maps -60 to 0 dBFS onto 94 pixels: 0.1 is -20 dB, so 94 * 40 / 60 is about 62.7.
    // Zero, negative and NaN peaks have no usable logarithm and must give no bar, and 4.0 stops at
    // full height.
    const struct
    {
        float peak;
        juce::Colour colour;
        float height;
    } cases[] = {
        {1.0f, red, 94.0f},
        {0.2f, yellow, 94.0f * (60.0f + 20.0f * std::log10 (0.2f)) / 60.0f},
        {0.1f, green, 94.0f * 40.0f / 60.0f},
        {0.0f, green, 0.0f},
        {std::nanf (""), green, 0.0f},
        {-1.0f, green, 0.0f},
        {4.0f, red, 94.0f},
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (MeterOverview::barColour (c.peak), c.colour) << c.peak;
        EXPECT_NEAR (MeterOverview::barHeight (c.peak), c.height, 0.01f) << c.peak;
    }
}

TEST (MeterOverviewBars, rendersRedYellowGreenAndEmptyBarsWithOneOrTwoBarsPerCell)
{
    MeterOverview overview;
    overview.setSize (1100, 820);
    auto rows = silentRows();
    const float peaks[] = {1.0f, 0.2f, 0.1f, 0.0f, std::nanf ("")};

    for (int i = 0; i < 5; ++i)
        rows[(size_t)i].left = rows[(size_t)i].right = peaks[i];

    // Row 51 is the first group, so with filter 2 it moves to cell 0. Its right side stays silent
    // to tell the two bars apart.
    rows[51].stereo = true;
    rows[51].left = 1.0f;
    overview.rowsSource = [&rows] { return rows; };

    const auto all = render (overview);
    const juce::Colour expected[] = {red, yellow, green, empty, empty};

    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (barPixel (all, i, 1, 0), expected[i]) << "input " << i + 1;

    // A peak of 0.2 fills about 72 of the 94 pixels, so the same bar is yellow at y = 180 and
    // unlit at y = 100.
    EXPECT_EQ (barPixel (all, 1, 1, 0, 100), empty) << "0.2 stops below the top";

    overview.setFilter (2);
    const auto groups = render (overview);
    EXPECT_EQ (barPixel (groups, 0, 2, 0), red) << "stereo group: left bar";
    EXPECT_EQ (barPixel (groups, 0, 2, 1), empty) << "stereo group: right bar";
    EXPECT_EQ (barPixel (groups, 1, 1, 0), empty) << "mono group: one bar";
    // The bars start at x = 12 and the right one at 27, so 26 is the last pixel before it. In a
    // mono cell the single bar runs across that spot.
    EXPECT_EQ (groups.getPixelAt (26, 180), juce::Colour (0xff29434a)) << "the gap between a stereo cell's bars";
    EXPECT_EQ (groups.getPixelAt (54 + 26, 180), empty) << "a mono cell's one bar spans it";
}

TEST (MeterOverviewBars, theScrollBarShowsOnlyForAllWhenTheContentDoesNotFit)
{
    MeterOverview overview;
    overview.setSize (1100, 820);
    auto& bar = overview.getScrollBar();
    EXPECT_TRUE (bar.isVisible());
    // The content is 1188 pixels high and 780 of the component's 820 show it, so the view can move
    // by up to 408.
    EXPECT_EQ (bar.getMaximumRangeLimit(), 1188.0);
    EXPECT_EQ (bar.getCurrentRangeSize(), 780.0);

    juce::MouseWheelDetails wheel{};
    // One unit of wheel movement scrolls 300 pixels and a negative delta goes down, so -1 leads to
    // 300 and +0.5 back to 150. Both stay inside the range, so no clamping is involved.
    wheel.deltaY = -1.0f;
    overview.mouseWheelMove (velktest::mouseAt (overview, {500, 400}), wheel);
    EXPECT_EQ (bar.getCurrentRangeStart(), 300.0);
    wheel.deltaY = 0.5f;
    overview.mouseWheelMove (velktest::mouseAt (overview, {500, 400}), wheel);
    EXPECT_EQ (bar.getCurrentRangeStart(), 150.0);

    overview.filterButton (5).triggerClick();
    velktest::pump (50);
    EXPECT_EQ (overview.getFilter(), 5);
    EXPECT_TRUE (overview.filterButton (5).getToggleState());
    EXPECT_FALSE (overview.filterButton (0).getToggleState());
    EXPECT_FALSE (bar.isVisible());

    // Only MATRIX 1-12 at the top: its first cell is where the inputs' would be.
    auto rows = silentRows();
    // Row 87 is the first matrix. It can be read at cell 0 because a single filtered section is
    // drawn from the top, and because the earlier scroll position of 150 no longer shifts it.
    rows[87].left = 1.0f;
    overview.rowsSource = [&rows] { return rows; };
    EXPECT_EQ (barPixel (render (overview), 0, 1, 0), red);

    overview.setFilter (0);
    // Taking off the same 40 pixels leaves 1260, more than the content's 1188.
    overview.setSize (1100, 1300);
    EXPECT_FALSE (bar.isVisible()) << "everything fits";
}

TEST (MeterOverviewRows, comeFromTheEnginesMetersWithStereoByKind)
{
    // Declared before the console so that it is in place during construction and is destroyed
    // after it.
    velktest::DialogRecorder dialogs;
    Console console (false, nullptr);
    auto& m = console.model();
    auto& mix = console.getEngine().mixState;
    mix.inputMeterL[3] = 0.25f;
    mix.inputMeterR[3] = 0.5f;
    mix.monoMeter = 0.7f;
    mix.matrixMeterR[11] = 0.125f;
    m.strips[3].stereo = true;
    m.strips[60].stereo = true;

    const auto rows = console.meterRows();
    ASSERT_EQ (rows.size(), 99u);
    EXPECT_EQ (rows[3].left, 0.25f);
    EXPECT_EQ (rows[3].right, 0.5f);
    EXPECT_TRUE (rows[3].stereo);
    // The mono bus has one meter value, which fills both sides of its row.
    EXPECT_EQ (rows[49].left, 0.7f);
    EXPECT_EQ (rows[49].right, 0.7f);
    // The matrix rows start at 87, so matrix index 11 is row 98, the last.
    EXPECT_EQ (rows[98].right, 0.125f);
    EXPECT_EQ (rows[60].name, m.strips[60].name);

    // Rows 48 and 50 are stereo and 49 is mono although the test sets no flag for them, while the
    // group in row 60 follows the flag set above and its neighbour 61 stays mono.
    for (auto [id, stereo] : {std::pair{48, true}, {49, false}, {50, true}, {60, true}, {61, false}, {0, false}})
        EXPECT_EQ (rows[(size_t)id].stereo, stereo) << id;
}
