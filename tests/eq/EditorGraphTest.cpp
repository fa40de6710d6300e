// VELK VANTOR's graph: axes, the response against closed forms, the mouse on
// nodes and handles as a table, the wheel, the analyser fed through
// processBlock, and pixels of the painted editor away from text.

#include "EditorFixture.h"
#include "EqTestSupport.h"
#include "VantorGraph.h"
#include "VantorPainter.h"

#include <cmath>

using eqtest::EditorFixture;
namespace G = VantorGraph;

TEST (VantorGraphAxes, mapFrequencyGainAndLevelByTheirFormulas)
{
    struct Case
    {
        double value, pixel;
    };
    // Frequency is logarithmic: 995 px from x = 57 to 1052 span the three decades from 20 Hz to 20
    // kHz. The geometric mean therefore falls in the middle, and 200 Hz, one decade up, at a third
    // of the width.
    for (auto c : {Case{20.0, 57.0}, Case{20000.0, 1052.0}, Case{std::sqrt (20.0 * 20000.0), 554.5}, Case{200.0, 57.0 + 995.0 / 3.0}})
        EXPECT_NEAR (G::xForFrequency (c.value), c.pixel, 1e-9) << c.value;
    // Gain runs at 6 px per dB around y = 263, so 18 dB lies at 263 - 108 = 155.
    for (auto c : {Case{0.0, 263.0}, Case{24.0, 119.0}, Case{-24.0, 407.0}, Case{18.0, 155.0}, Case{-6.0, 299.0}})
        EXPECT_NEAR (G::yForGain (c.value), c.pixel, 1e-9) << c.value;
    // The analyser's 96 dB share the same 288 px at 3 px per dB. Levels outside the range stick to
    // the edges: 6 dB is drawn at 0 dB and -120 at -96.
    for (auto c : {Case{0.0, 119.0}, Case{-96.0, 407.0}, Case{-48.0, 263.0}, Case{6.0, 119.0}, Case{-120.0, 407.0}})
        EXPECT_NEAR (G::yForLevel (c.value), c.pixel, 1e-9) << c.value;

    // Positions beyond the graph are held at its ends, so a drag past an edge gives 20 Hz or 20
    // kHz and nothing outside.
    EXPECT_NEAR (G::frequencyForX (0.0), 20.0, 1e-9);
    EXPECT_NEAR (G::frequencyForX (2000.0), 20000.0, 1e-6);
    EXPECT_NEAR (G::frequencyForX (G::xForFrequency (1234.5)), 1234.5, 1e-6);
}

TEST (VantorGraphTexts, formatFrequenciesAndHandleLabels)
{
    // Below 1000 the decimals are cut and not rounded, so 999.9 gives "999" and never "1000". From
    // 1000 on there is one rounded decimal and a "k": 1850 gives "1.9k".
    const std::pair<double, const char*> cases[]{{500.0, "500"},     {999.9, "999"}, {1000.0, "1.0k"},
                                                 {20000.0, "20.0k"}, {25.0, "25"},   {1850.0, "1.9k"}};
    for (auto [f, text] : cases)
        EXPECT_EQ (G::formatFrequency (f), text) << f;

    EXPECT_EQ (VantorPainter::filterHandleLabel (VantorView::highPassSide, 25.0), "HPF 25 Hz");
    EXPECT_EQ (VantorPainter::filterHandleLabel (VantorView::lowPassSide, 18000.0), "LPF 18.0k Hz");
}

TEST (VantorGraphMagnitude, isNotANumberWhenTheQuotientCannotBeFormed)
{
    // At 0 Hz the denominator is 1 - 2 + 1 = 0. The answer must then be NaN and not infinity, so a
    // caller can tell that there is no value to draw. Default coefficients pass the signal
    // unchanged, hence the 1.0 below.
    BiquadCoefficients zeroPole;
    zeroPole.a1 = -2.0;
    zeroPole.a2 = 1.0; // a double pole at DC
    EXPECT_TRUE (std::isnan (G::biquadMagnitude (zeroPole, 0.0, 48000.0)));
    EXPECT_DOUBLE_EQ (G::biquadMagnitude (BiquadCoefficients{}, 1000.0, 48000.0), 1.0);
}

TEST_F (EditorFixture, responseIsFlatWithEverythingOff)
{
    // The bands are given 9 dB although they are off, so a band that ignored its switch would lift
    // the curve.
    for (int b = 1; b <= 6; ++b)
    {
        set ("b" + juce::String (b) + "_on", 0.0f);
        set ("b" + juce::String (b) + "_gain", 9.0f);
    }
    const auto view = editor->currentView();
    for (double f : {20.0, 100.0, 1000.0, 15000.0, 20000.0})
    {
        EXPECT_DOUBLE_EQ (view.response (f), 1.0) << f;
        EXPECT_NEAR (G::yForGain (0.0), 263.0, 1e-12);
    }
}

// The drawn curve is the set gain plus the momentary change from the meter, while the node stays
// at the set gain.
TEST_F (EditorFixture, responseFollowsTheDynamicGainChange)
{
    set ("b2_gain", 6.0f);
    // Index 1 is band 2: its 6 dB and the change of -6 dB cancel, which leaves 0 dB at 220 Hz, the
    // band's frequency.
    direct.processor.meters.gainChangeDb[1].store (-6.0f);
    auto view = editor->currentView();
    EXPECT_NEAR (eqtest::dB (view.response (220.0)), 0.0, 1e-4);
    // The node stays at y = 227 and the curve passes at 263, so the gap is 6 dB * 6 px = 36 px.
    EXPECT_NEAR (G::yForGain (eqtest::dB (view.response (220.0))) - view.nodePosition (1).y, 36.0, 1e-3); // 6 dB below the node

    direct.processor.meters.gainChangeDb[1].store (0.0f);
    // The view is fetched again after the meter has changed, so that the check reads the new
    // state.
    view = editor->currentView();
    EXPECT_NEAR (eqtest::dB (view.response (220.0)), 6.0, 1e-4);
}

// Compares the two cuts with the closed Butterworth formula, with the bands off so that nothing
// else shapes the curve.
TEST_F (EditorFixture, cutSectionsFormAButterworthCascade)
{
    for (int b = 1; b <= 6; ++b)
        set ("b" + juce::String (b) + "_on", 0.0f);
    // The slope index plus one is the number of second-order sections: 0, 1 and 3 give one, two
    // and four sections, or 12, 24 and 48 dB per octave.
    const int slopes[] = {0, 1, 3};
    for (int slope : slopes)
    {
        set ("hp_on", 1.0f);
        set ("hp_freq", 100.0f);
        set ("hp_slope", (float)slope);
        set ("lp_on", 1.0f);
        set ("lp_freq", 8000.0f);
        set ("lp_slope", (float)slope);
        const auto view = editor->currentView();
        for (double f : {30.0, 70.0, 100.0, 150.0, 1000.0, 5000.0, 8000.0, 12000.0})
        {
            // The two cuts run in series, so their magnitudes multiply. The frequencies checked
            // lie below, at, between and above the two corners.
            const auto expected = eqtest::butterworthMagnitude (true, slope + 1, 48000.0, 100.0, f) *
                                  eqtest::butterworthMagnitude (false, slope + 1, 48000.0, 8000.0, f);
            EXPECT_NEAR (eqtest::dB (view.response (f)), eqtest::dB (expected), 1e-3) << slope << " " << f;
        }
    }
}

// Keeps the two handles from covering each other: when they come close, the low-pass handle moves
// down 40 px, from 151 to 191, and the high-pass handle stays.
TEST_F (EditorFixture, lowPassHandleDropsWhenCloseToTheHighPassHandle)
{
    set ("lp_freq", 1000.0f);
    struct Case
    {
        float hp;
        float lowY;
    };
    // With the low-pass at 1000 Hz, a high-pass at 900 Hz is about 15 px away and makes it drop,
    // while 700 Hz is about 51 px away and does not.
    for (auto c : {Case{25.0f, 151.0f}, Case{1000.0f, 191.0f}, Case{900.0f, 191.0f}, Case{700.0f, 151.0f}})
    {
        set ("hp_freq", c.hp);
        const auto view = editor->currentView();
        EXPECT_FLOAT_EQ (view.filterHandlePosition (VantorView::highPassSide).y, 151.0f);
        EXPECT_FLOAT_EQ (view.filterHandlePosition (VantorView::lowPassSide).y, c.lowY) << c.hp;
        EXPECT_NEAR (view.filterHandlePosition (VantorView::lowPassSide).x, G::xForFrequency (1000.0), 1e-3);
    }
}

namespace
{
// Where a band with this frequency and gain has its node, in the editor coordinates that the mouse
// helper takes.
juce::Point<float> node (double freq, double gain)
{
    return {(float)G::xForFrequency (freq), (float)G::yForGain (gain)};
}
} // namespace

// Each case resets the parameters, applies its setup, presses once and checks the target, the
// selected band and the gestures, first with the button down and then after its release. A target
// of -1 means that nothing was hit.
TEST_F (EditorFixture, mousePressesPickHandlesBeforeNodesWithinTheirRadii)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<const char*, float>> setup;
        juce::Point<float> press;
        int target;
        int selected;
        std::vector<juce::String> gestures;
    };
    // The high-pass handle at its default of 25 Hz. Handles sit at y = 151 whatever the gains are.
    const auto hp = node (25.0, 0.0).withY (151.0f);
    // At 16 dB band 1's node lies at y = 167. A press at 168 is 1 px from the node and 17 px from
    // the handle, yet the handle wins; one pixel lower it is out of the handle's reach. Nodes
    // reach further: 23 px still hits and 24 px misses. In the tie the nodes lie at y = 251 and
    // 275, both 12 px from the press.
    const Case cases[]{
        {"17 px below the high-pass handle with band 1 closer",
         {{"b1_freq", 25.0f}, {"b1_gain", 16.0f}},
         hp.translated (0, 17),
         VantorEditor::highPassHandle,
         0,
         {"+hp_on", "-hp_on", "+hp_freq"}},
        {"18 px from the handle falls to the node",
         {{"b1_freq", 25.0f}, {"b1_gain", 16.0f}},
         hp.translated (0, 18),
         0,
         0,
         {"+b1_freq", "+b1_gain"}},
        {"23 px from node 3", {}, node (650.0, 0.0).translated (23, 0), 2, 2, {"+b3_freq", "+b3_gain"}},
        {"24 px from node 3", {}, node (650.0, 0.0).translated (24, 0), -1, 0, {}},
        {"a tie goes to the lower band",
         {{"b4_freq", 650.0f}, {"b3_gain", 2.0f}, {"b4_gain", -2.0f}},
         node (650.0, 0.0),
         2,
         2,
         {"+b3_freq", "+b3_gain"}},
        {"outside the graph", {}, {30.0f, 263.0f}, -1, 0, {}},
        {"the low-pass handle", {}, node (18000.0, 0.0).withY (151.0f), VantorEditor::lowPassHandle, 0, {"+lp_on", "-lp_on", "+lp_freq"}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        direct.processor.resetAllParameters();
        // Resetting the parameters does not choose a band, so the selection left by the previous
        // case is put back by hand.
        editor->selectBand (0);
        for (auto [id, value] : c.setup)
            set (id, value);

        // Created after the setup, so that the parameter changes made there are not among the
        // recorded events.
        edtest::GestureRecorder gestures (direct.processor);
        edtest::PeerMouse mouse (*editor);
        mouse.down (c.press);
        EXPECT_EQ (editor->getDragTarget(), c.target);
        EXPECT_EQ (editor->getSelectedBand(), c.selected);
        EXPECT_EQ (gestures.events, c.gestures);
        if (c.target == VantorEditor::highPassHandle || c.target == VantorEditor::lowPassHandle)
        {
            // Pressing a handle also switches its filter on. That is a complete gesture of its
            // own, opened and closed before the frequency gesture begins.
            EXPECT_EQ (plain (c.target == VantorEditor::highPassHandle ? "hp_on" : "lp_on"), 1.0f);
        }

        gestures.events.clear();
        mouse.up (c.press);
        EXPECT_EQ (editor->getDragTarget(), -1);
        std::vector<juce::String> closed;
        // The release has to close only what is still open. The switch's gesture already ended
        // during the press, so it is left out, and "+b3_freq" becomes "-b3_freq" for the others.
        for (const auto& g : c.gestures)
            if (g != "+hp_on" && g != "-hp_on" && g != "+lp_on" && g != "-lp_on")
                closed.push_back ("-" + g.substring (1));
        EXPECT_EQ (gestures.events, closed);
    }
}

// Drags by real mouse events and compares the results with the inverse of the axis formulas, first
// inside the graph and then past its edges.
TEST_F (EditorFixture, draggingANodeOrHandleLandsWhereTheFormulasPutIt)
{
    edtest::PeerMouse mouse (*editor);
    edtest::GestureRecorder gestures (direct.processor);

    // Node 1 from 80 Hz / 0 dB to a point inside the graph.
    const juce::Point<float> target (700.0f, 200.0f);
    mouse.down (node (80.0, 0.0));
    mouse.drag (node (80.0, 0.0).translated (5, 5));
    mouse.drag (target);
    // 643 px from the left edge out of 995 gives about 1737 Hz.
    const auto f = 20.0 * std::pow (1000.0, (700.0 - 57.0) / 995.0);
    EXPECT_NEAR (plain ("b1_freq"), f, 0.01);
    // The pointer is 63 px above the 0 dB line at y = 263, and 63 * 48 / 288 = 10.5 dB.
    EXPECT_NEAR (plain ("b1_gain"), (144.0 + 119.0 - 200.0) * 48.0 / 288.0, 0.002);

    // To the top of the graph: 18 dB, not 24; beyond the right edge: 20 kHz.
    mouse.drag ({1300.0f, 119.0f});
    // The top edge stands for 24 dB, but the parameter ends at 18, so the value is limited and the
    // node cannot follow the pointer all the way.
    EXPECT_FLOAT_EQ (plain ("b1_gain"), 18.0f);
    EXPECT_NEAR (plain ("b1_freq"), 20000.0f, 0.01f);
    mouse.drag ({0.0f, 600.0f});
    EXPECT_FLOAT_EQ (plain ("b1_gain"), -18.0f);
    EXPECT_NEAR (plain ("b1_freq"), 20.0f, 0.001f);
    mouse.up ({0.0f, 600.0f});
    // The three drags belong to one gesture for each parameter: it opens with the press and closes
    // with the release, however often the value changed between.
    EXPECT_EQ (gestures.events.front(), "+b1_freq");
    EXPECT_EQ (gestures.events.back(), "-b1_gain");

    // Handles move only sideways and stay within their ranges.
    struct Case
    {
        const char* freqId;
        juce::Point<float> start;
        float dragX;
        float expected;
    };
    // The order matters, because each case starts where the one before left the handle: the first
    // ends at 2000 Hz, where the second presses. Pointer positions beyond a filter's range stop at
    // its limit, 2000 Hz for the high-pass and 1000 Hz for the low-pass.
    const Case cases[]{{"hp_freq", node (25.0, 0.0).withY (151.0f), 1052.0f, 2000.0f},
                       {"hp_freq", node (2000.0, 0.0).withY (151.0f), 20.0f, 20.0f},
                       {"lp_freq", node (18000.0, 0.0).withY (151.0f), 57.0f, 1000.0f},
                       {"lp_freq", node (1000.0, 0.0).withY (151.0f), (float)G::xForFrequency (5000.0), 5000.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.freqId);
        mouse.down (c.start);
        // The pointer also moves down to y = 400, which must have no effect on the frequency.
        mouse.drag ({c.dragX, 400.0f});
        EXPECT_NEAR (plain (c.freqId), c.expected, c.expected * 1e-4);
        EXPECT_FLOAT_EQ (editor->currentView().filterHandlePosition (juce::String (c.freqId) == "hp_freq" ? 0 : 1).y >= 151.0f, true);
        mouse.up ({c.dragX, 400.0f});
    }
}

TEST_F (EditorFixture, wheelInTheGraphScalesOnlyTheSelectedBandsQ)
{
    edtest::PeerMouse mouse (*editor);
    editor->selectBand (1);
    edtest::GestureRecorder gestures (direct.processor);

    mouse.wheel ({500.0f, 300.0f}, 0.5f);
    // The wheel multiplies Q by e to the power of the wheel movement: from 1.0, a step of 0.5
    // gives about 1.65.
    EXPECT_NEAR (plain ("b2_q"), std::exp (0.5), 0.002);
    // Each wheel step is a complete gesture of its own, since a wheel has no release that could
    // end it.
    EXPECT_EQ (gestures.events, (std::vector<juce::String>{"+b2_q", "-b2_q"}));
    for (int b : {1, 3, 4, 5, 6})
        EXPECT_FLOAT_EQ (plain ("b" + juce::String (b) + "_q"), 1.0f) << b;

    set ("b2_q", 17.0f);
    // 17 * e would be about 46, so Q stops at its upper limit of 18. The step down from 0.12 would
    // give about 0.04 and stops at 0.1.
    mouse.wheel ({500.0f, 300.0f}, 1.0f);
    EXPECT_FLOAT_EQ (plain ("b2_q"), 18.0f);
    set ("b2_q", 0.12f);
    mouse.wheel ({500.0f, 300.0f}, -1.0f);
    EXPECT_NEAR (plain ("b2_q"), 0.1f, 1e-4);

    gestures.events.clear();
    mouse.wheel ({500.0f, 500.0f}, 1.0f); // below the graph
    EXPECT_NEAR (plain ("b2_q"), 0.1f, 1e-4);
    EXPECT_TRUE (gestures.events.empty());
}

// A host that never sees the end of a gesture may go on treating the parameter as being held, so
// the editor must end open gestures when it is destroyed.
TEST_F (EditorFixture, closingTheEditorMidDragEndsTheOpenGestures)
{
    edtest::GestureRecorder gestures (direct.processor);
    edtest::PeerMouse mouse (*editor);
    mouse.down (node (650.0, 0.0));
    mouse.drag ({600.0f, 250.0f});
    // The button is still down here. The recorder listens to the processor, which outlives the
    // editor, and so it still hears the closing events.
    editor.reset();

    int open = 0;
    // Begins count up and ends count down, so zero means that they balance.
    for (const auto& g : gestures.events)
        open += g.startsWith ("+") ? 1 : -1;
    EXPECT_EQ (open, 0);
    EXPECT_EQ (gestures.events.back(), "-b3_gain");
}

TEST_F (EditorFixture, analyserReadsAFullScaleBinSineAtZeroDbAndFallsTwoDbPerFrame)
{
    constexpr int bin = 100;
    // Bin 100 is 1171.875 Hz, exactly 100 periods in one frame of 4096 samples. The sine therefore
    // peaks on the bin itself and spreads very little.
    const auto f = 48000.0 * bin / 4096.0;
    direct.run (eqtest::sine (48000.0, f, 1.0, 4096));
    editor->updateAnalyser();

    const auto& analyser = editor->getAnalyser();
    // One whole frame was fed and used up, so nothing waits for the next tick. With the default
    // settings the EQ leaves the sine alone, and both spectra read 0 dB.
    EXPECT_EQ (analyser.getFrameFill(), 0);
    EXPECT_NEAR (analyser.getPreSpectrum()[bin], 0.0f, 0.01f);
    EXPECT_NEAR (analyser.getPostSpectrum()[bin], 0.0f, 0.01f);
    // Three bins away the level must already be far down, which shows that the frame is windowed
    // and lined up with the signal.
    EXPECT_LT (analyser.getPreSpectrum()[bin + 3], -60.0f);

    // Each tick also carries the selected band's detector level to the threshold knob.
    direct.processor.meters.detectorLevelDb[0].store (-20.5f);
    editor->updateAnalyser();
    EXPECT_DOUBLE_EQ ((double)editor->getKnobs()[3]->slider.getProperties()["detectorDb"], -20.5);

    // No samples: nothing changes, however many ticks run.
    for (int i = 0; i < 5; ++i)
        editor->updateAnalyser();
    EXPECT_NEAR (analyser.getPreSpectrum()[bin], 0.0f, 0.01f);

    // Half a frame of silence waits; each complete frame lets it fall 2 dB.
    direct.run (std::vector<float> (2048, 0.0f));
    editor->updateAnalyser();
    EXPECT_EQ (analyser.getFrameFill(), 2048);
    EXPECT_NEAR (analyser.getPreSpectrum()[bin], 0.0f, 0.01f);
    // With the 2048 samples already waiting this makes 12288, or three frames. All are taken in a
    // single tick, and 3 * 2 dB gives the -6 dB below.
    direct.run (std::vector<float> (2048 + 2 * 4096, 0.0f));
    editor->updateAnalyser();
    EXPECT_NEAR (analyser.getPreSpectrum()[bin], -6.0f, 0.01f);
}

// A limit on reads keeps a tick finite even if audio arrives faster than it is drawn.
TEST (VantorAnalyserDrain, takesAtMostEightReadsOfAFrameEachTick)
{
    VantorAnalyser analyser;
    int reads = 0;
    // A source that never runs dry: it always delivers the full count asked for, so only the
    // analyser's own limit can end the loop.
    const auto endless = [&reads] (float* pre, float* post, int count)
    {
        ++reads;
        std::fill_n (pre, count, 0.5f);
        std::fill_n (post, count, 0.25f);
        return count;
    };
    EXPECT_EQ (analyser.drain (endless), 8);
    EXPECT_EQ (reads, 8);
    // A constant 0.5 adds up to 0.5 * 2048 = 1024 across the window; divided by 1024 that is 1, or
    // 0 dB.
    EXPECT_NEAR (analyser.getPreSpectrum()[0], 20.0f * std::log10 (0.5f * 2048.0f / 1024.0f), 0.01f);
}

TEST (VantorSpectrumPath, binsAtOrAboveTheirLimitDrawAtMinusOneHundred)
{
    VantorAnalyser::Spectrum flat;
    flat.fill (-12.0f);
    // The last of the graph's 995 columns, counted from 0, just short of 20 kHz.
    const int last = 994;
    EXPECT_DOUBLE_EQ (VantorPainter::spectrumLevelAtColumn (flat, 48000.0, last), -12.0);
    EXPECT_DOUBLE_EQ (VantorPainter::spectrumLevelAtColumn (flat, 32000.0, last), -100.0); // 20 kHz above 2047/4096 x 32 kHz
    EXPECT_DOUBLE_EQ (VantorPainter::spectrumLevelAtColumn (flat, 32000.0, 0), -12.0);

    VantorAnalyser::Spectrum ramp;
    // A spectrum falling by 0.01 dB per bin, so the level read back tells which bin position was
    // used.
    for (int i = 0; i < 2048; ++i)
        ramp[(size_t)i] = -(float)i * 0.01f;
    const auto column = 400;
    // Column 400 lies at about 321 Hz, or bin 27.4. The expected -0.274 dB is between two bins, so
    // a column that took the nearest bin would read -0.27 and fail.
    const auto e = 20.0 * std::pow (1000.0, column / 995.0) * 4096.0 / 48000.0;
    EXPECT_NEAR (VantorPainter::spectrumLevelAtColumn (ramp, 48000.0, column), -e * 0.01, 1e-4);
}

namespace
{
// The colour that results when a layer is painted with this opacity over a solid base.
juce::Colour over (juce::Colour base, juce::Colour top, float alpha)
{
    return base.overlaidWith (top.withAlpha (alpha));
}
} // namespace

// Sets up one picture with a band that is off, a band with gain reduction and a selected band,
// then compares single pixels with the palette. The tolerances allow for rounding while colours
// are blended.
TEST_F (EditorFixture, paintsPanelsCardsNodesAndMetersInTheirColours)
{
    set ("b3_on", 0.0f);
    set ("b2_gain", 6.0f);
    direct.processor.meters.gainChangeDb[1].store (-6.0f);
    // Index 3 is band 4, which is neither the band that is off nor the one with the moving meter.
    editor->selectBand (3);
    const auto image = edtest::snapshot (*editor);
    edtest::keepArtefact (image, "vantor-in-process.png");

    EXPECT_TRUE (edtest::coloursNear (image.getPixelAt (10, 780), G::Palette::background, 1));
    EXPECT_TRUE (edtest::coloursNear (image.getPixelAt (25, 420), G::Palette::panel, 1));
    EXPECT_TRUE (edtest::coloursNear (image.getPixelAt (700, 700), G::Palette::panel, 1));

    for (int b = 0; b < 6; ++b)
    {
        SCOPED_TRACE (b);
        // Left edge of the band's card; cards stand 178 px apart, like the band buttons.
        const auto cx = 20 + 178 * b;
        EXPECT_TRUE (edtest::coloursNear (image.getPixelAt (cx + 84, 437), G::bandColour (b), 2));
        EXPECT_TRUE (edtest::coloursNear (image.getPixelAt (cx + 84, 500), G::Palette::panel, 1));

        // Node discs at (x(freq), y(gain)): full colour when on, faded when off.
        const auto centre = editor->currentView().nodePosition (b).toInt();
        // Band 3 was switched off above, so its disc is painted at 35 percent over the panel.
        const auto expected = b == 2 ? over (G::Palette::panel, G::bandColour (b), 0.35f) : G::bandColour (b);
        // The sample lies about 8 px from the centre, still inside the disc.
        EXPECT_TRUE (edtest::coloursNear (image.getPixelAt (centre.x - 5, centre.y - 6), expected, 3));
    }

    // Band 2's meter: 6 dB of change fills a third of the 144 px track.
    const auto meterX = 20 + 178 + 12;
    // A third of 144 px is 48, so the pixel at 46 is filled and the one at 49 shows the bare
    // track. The same place on the next card is bare too, because band 3 has no gain change.
    EXPECT_TRUE (edtest::coloursNear (image.getPixelAt (meterX + 46, 511), G::bandColour (1), 2));
    EXPECT_TRUE (edtest::coloursNear (image.getPixelAt (meterX + 49, 511), juce::Colour (0xff303d4b), 2));
    EXPECT_TRUE (edtest::coloursNear (image.getPixelAt (meterX + 46 + 178, 511), juce::Colour (0xff303d4b), 2));

    // The selected band's ring, 13 px above its node.
    const auto selected = editor->currentView().nodePosition (3);
    EXPECT_GT (image.getPixelAt ((int)selected.x, (int)std::round (selected.y - 13.0f)).getBrightness(), 0.5f);

    // The response runs 6 dB below node 2 at its frequency.
    const auto x2 = (int)std::round (G::xForFrequency (220.0));
    // Node 2 sits at 6 dB, y = 227, but with its -6 dB change the curve crosses y = 263 here.
    EXPECT_GT (image.getPixelAt (x2, 263).getBrightness(), 0.6f);
}

TEST_F (EditorFixture, analyserModeBoxChoosesWhichSpectraAreDrawn)
{
    // One impulse at the middle of each frame reads 1/1024 (-60.2 dB) in
    // every bin before the EQ and 24 dB less after its trim: between the two levels
    // only the pre fill shows, below both the post fill adds on top.
    set ("output", -24.0f);
    // With the bands off, the output trim is the only difference between the two spectra.
    for (int b = 1; b <= 6; ++b)
        set ("b" + juce::String (b) + "_on", 0.0f);
    // Starts from the trim already at -24 dB; a glide from the default would spoil the level of
    // the first frame.
    direct.restart();
    std::vector<float> impulses (8192, 0.0f);
    // Two frames of 4096 samples with an impulse in the middle of each: 2048 and 4096 + 2048 =
    // 6144.
    impulses[2048] = impulses[6144] = 1.0f;
    direct.run (impulses);
    editor->updateAnalyser();
    const auto impulseDb = 20.0f * std::log10 (1.0f / 1024.0f);
    // The sample heights below rely on these two levels, so the test stops if they are wrong.
    ASSERT_NEAR (editor->getAnalyser().getPreSpectrum()[500], impulseDb, 0.01f);
    ASSERT_NEAR (editor->getAnalyser().getPostSpectrum()[500], impulseDb - 24.0f, 0.01f);

    const auto x = (int)G::xForFrequency (3000.0);
    // -70 dB lies below the pre level of about -60 and above the post level of about -84; -92 dB
    // lies below both. That puts the samples at y = 329 and 395.
    const int betweenY = (int)G::yForLevel (-70.0), belowY = (int)G::yForLevel (-92.0);
    struct Case
    {
        int mode;
        bool pre, post;
    };
    for (auto c : {Case{1, true, true}, Case{2, true, false}, Case{3, false, true}, Case{4, false, false}})
    {
        SCOPED_TRACE (c.mode);
        editor->analyserModeBox.setSelectedId (c.mode, juce::sendNotificationSync);
        const auto image = edtest::snapshot (*editor);
        auto between = G::Palette::panel;
        if (c.pre)
            between = over (between, G::Palette::pre, 0.2f);
        // The lower sample starts from the upper one's colour because the pre fill reaches down
        // over both. The post fill is blended in after it, and that order affects the resulting
        // colour.
        auto below = between;
        if (c.post)
            below = over (below, G::Palette::accent, 0.2f);
        EXPECT_TRUE (edtest::coloursNear (image.getPixelAt (x, betweenY), between, 3));
        EXPECT_TRUE (edtest::coloursNear (image.getPixelAt (x, belowY), below, 3));
    }
}
