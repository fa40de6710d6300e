/*
 * Paints the editor from back to front, so the order of calls in paint decides what covers what.
 * The view supplies band and filter state, node positions and responses, the analyser supplies two
 * spectra, and VantorGraph turns their values into pixels. Curves, spectra and nodes are drawn
 * under a clip to the graph area; filter handles, cards and panels follow once that clip is
 * lifted. Nothing here changes the view or the analyser. Panel and text positions are fixed
 * pixels, so moving the graph constants does not move them.
 */
#include "VantorPainter.h"

#include "VantorGraph.h"

#include <cmath>

namespace VantorPainter
{
namespace
{
using namespace VantorGraph;

void text (juce::Graphics& g, const juce::String& s, juce::Colour colour, float fontHeight, juce::Rectangle<float> box,
           juce::Justification justification, bool bold = false)
{
    g.setColour (colour);
    g.setFont (juce::Font (fontHeight, bold ? juce::Font::bold : juce::Font::plain));
    g.drawText (s, box, justification, true);
}

float dbOf (double magnitude)
{
    // The floor turns a magnitude of zero into -180 dB instead of minus infinity, which could not
    // be placed in a path.
    return (float)(20.0 * std::log10 (std::max (magnitude, 1e-9)));
}

void drawGrid (juce::Graphics& g)
{
    for (int gain : {-24, -12, 0, 12, 24})
    {
        const auto y = (float)yForGain (gain);
        g.setColour (juce::Colour (gain == 0 ? 0xff4c5b69 : 0xff2a3541));
        // Rounding down to a whole pixel keeps the one-pixel line from being smeared over two
        // rows.
        g.fillRect (juce::Rectangle<float> (left, std::floor (y), width, 1.0f));
        text (g, juce::String (gain), Palette::mutedText, 10.0f, {23.0f, y - 8.0f, 31.0f, 16.0f}, juce::Justification::centredRight);
    }

    // These labels share rows with the gain lines: level -24 lies 24 / 96 * 288 = 72 pixels below
    // the top, just where +12 dB lies. Changing either axis breaks that match. The 7 is half the
    // box height and centres the text on its row.
    for (int level : {0, -24, -48, -72, -96})
        text (g, juce::String (level), Palette::mutedText, 9.0f, {1059.0f, top - 7.0f + (float)-level / 96.0f * height, 36.0f, 14.0f},
              juce::Justification::centredLeft);

    for (double f : {20.0, 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0, 20000.0})
    {
        const auto x = (float)xForFrequency (f);
        g.setColour (juce::Colour (0xff2a3541));
        g.fillRect (juce::Rectangle<float> (std::floor (x), top, 1.0f, height));
        text (g, formatFrequency (f), Palette::mutedText, 10.0f, {x - 20.0f, top + height + 5.0f, 40.0f, 15.0f},
              juce::Justification::centred);
    }
}

void drawCutRegion (juce::Graphics& g, const VantorView& view, int side)
{
    if (!(side == VantorView::highPassSide ? view.highPass.on : view.lowPass.on))
        return;

    // The outline starts on the 0 dB line at the left edge, follows the filter's curve and returns
    // to 0 dB at the right, so the fill covers what the filter takes away.
    juce::Path path;
    path.startNewSubPath (left, top + height / 2.0f);

    for (int i = 0; i <= (int)width; ++i)
    {
        const auto x = left + (float)i;
        // Limiting to -24 .. 0 keeps the shape between the middle and the bottom of the graph; any
        // boost above 0 dB adds no shading.
        const auto gain = juce::jlimit (-24.0f, 0.0f, dbOf (view.cutRegionMagnitude (side, frequencyForX (x))));
        path.lineTo (x, (float)yForGain (gain));
    }

    path.lineTo (left + width, top + height / 2.0f);
    path.closeSubPath();
    g.setColour (juce::Colour (0xffb5c0c6).withAlpha (0.2f));
    g.fillPath (path);
}

void drawSpectrum (juce::Graphics& g, const VantorAnalyser::Spectrum& spectrum, double sampleRate, juce::Colour colour)
{
    auto path = buildSpectrumPath (spectrum, sampleRate);
    g.setColour (colour);
    // The line is stroked while the path is still open; after closing, the stroke would also run
    // along the sides and bottom of the graph.
    g.strokePath (path, juce::PathStrokeType (1.3f));

    path.lineTo (left + width, top + height);
    path.lineTo (left, top + height);
    path.closeSubPath();
    // withAlpha replaces the alpha rather than scaling it, so the fill is equally faint for the
    // pre and post spectra although their lines differ.
    g.setColour (colour.withAlpha (0.2f));
    g.fillPath (path);
}

void drawCurves (juce::Graphics& g, const VantorView& view)
{
    juce::Path whole, selected;
    // The index is used unchecked here and in paint, so selectedBand must stay within 0 ..
    // numBands - 1; only bandColour limits it.
    const auto& band = view.bands[(size_t)view.selectedBand];

    // Every second pixel is sampled to halve the response evaluations; with a width of 995 the
    // last point falls on 994, one pixel short of the edge.
    for (int i = 0; i <= (int)width; i += 2)
    {
        const auto x = left + (float)i;
        const auto f = frequencyForX (x);
        const auto y = (float)yForGain (dbOf (view.response (f)));
        // A band that is switched off has no effect on the sound, so its highlight lies flat on
        // the 0 dB line.
        const auto ys = (float)yForGain (band.on ? dbOf (view.bandMagnitude (view.selectedBand, f)) : 0.0f);

        if (i == 0)
        {
            whole.startNewSubPath (x, y);
            selected.startNewSubPath (x, ys);
        }
        else
        {
            whole.lineTo (x, y);
            selected.lineTo (x, ys);
        }
    }

    // The wide translucent band curve goes first, so the thin overall curve stays readable on top
    // of it.
    g.setColour (bandColour (view.selectedBand).withAlpha (0.3f));
    g.strokePath (selected, juce::PathStrokeType (5.0f));
    g.setColour (Palette::text);
    g.strokePath (whole, juce::PathStrokeType (2.0f));
}

void drawNodes (juce::Graphics& g, const VantorView& view)
{
    for (int b = 0; b < VantorView::numBands; ++b)
    {
        const auto centre = view.nodePosition (b);
        // Disabled bands are faded but still drawn, which keeps their position and number visible.
        g.setColour (bandColour (b).withAlpha (view.bands[(size_t)b].on ? 1.0f : 0.35f));
        g.fillEllipse (centre.x - 10.0f, centre.y - 10.0f, 20.0f, 20.0f);

        if (b == view.selectedBand)
        {
            g.setColour (Palette::text);
            g.drawEllipse (centre.x - 13.0f, centre.y - 13.0f, 26.0f, 26.0f, 1.0f);
        }

        text (g, juce::String (b + 1), Palette::background, 11.0f, {centre.x - 10.0f, centre.y - 10.0f, 20.0f, 20.0f},
              juce::Justification::centred);
    }
}

void drawFilterHandle (juce::Graphics& g, const VantorView& view, int side)
{
    const auto highPass = side == VantorView::highPassSide;
    const auto& cut = highPass ? view.highPass : view.lowPass;
    const auto full = highPass ? Palette::highPass : Palette::lowPass;
    const auto colour = full.withAlpha (cut.on ? 1.0f : 0.4f);
    const auto h = view.filterHandlePosition (side);

    g.setColour (Palette::panel);
    g.fillEllipse (h.x - 13.0f, h.y - 13.0f, 26.0f, 26.0f);
    g.setColour (colour);
    g.drawEllipse (h.x - 13.0f, h.y - 13.0f, 26.0f, 26.0f, 2.0f);

    // A small response sketch: rising to a plateau for the high pass, falling from one for the low
    // pass. Pixel y grows downwards, so h.y - 4 is the upper level.
    juce::Path glyph;
    if (highPass)
    {
        glyph.startNewSubPath (h.x - 7.0f, h.y + 5.0f);
        glyph.lineTo (h.x - 1.0f, h.y - 4.0f);
        glyph.lineTo (h.x + 7.0f, h.y - 4.0f);
    }
    else
    {
        glyph.startNewSubPath (h.x - 7.0f, h.y - 4.0f);
        glyph.lineTo (h.x + 1.0f, h.y - 4.0f);
        glyph.lineTo (h.x + 7.0f, h.y + 5.0f);
    }
    g.strokePath (glyph, juce::PathStrokeType (1.7f));

    // The label is centred under the handle but held inside the graph: at h.x = 57 the centred
    // start would be 3, so it is moved to 57, and at the right edge it stops at 944.
    const auto lx = juce::jlimit (left, left + width - 108.0f, h.x - 54.0f);
    text (g, filterHandleLabel (side, cut.freq), full, 10.0f, {lx, h.y + 16.0f, 108.0f, 16.0f}, juce::Justification::centred);
}

void drawBandCards (juce::Graphics& g, const VantorView& view)
{
    for (int i = 0; i < VantorView::numBands; ++i)
    {
        const auto& band = view.bands[(size_t)i];
        // Cards are 168 wide with gaps of 10, so the sixth starts at 20 + 178 * 5 = 910 and ends
        // at 1078.
        const auto cx = 20.0f + 178.0f * (float)i;
        const auto colour = bandColour (i);

        g.setColour (Palette::panel);
        g.fillRoundedRectangle (cx, 437.0f, 168.0f, 91.0f, 7.0f);
        g.setColour (colour);
        g.fillRoundedRectangle (cx, 437.0f, 168.0f, 2.0f, 1.0f);

        text (g, formatFrequency (band.freq) + " Hz", Palette::text, 15.0f, {cx + 59.0f, 445.0f, 98.0f, 23.0f},
              juce::Justification::centredLeft);
        text (g, juce::String (band.gain, 1) + " dB", Palette::mutedText, 13.0f, {cx + 12.0f, 478.0f, 76.0f, 20.0f},
              juce::Justification::centredLeft);
        text (g, band.dyn ? "DYN" : "STATIC", band.dyn ? colour : Palette::mutedText, 10.0f, {cx + 97.0f, 478.0f, 60.0f, 20.0f},
              juce::Justification::centredLeft);

        g.setColour (juce::Colour (0xff303d4b));
        g.fillRect (cx + 12.0f, 510.0f, 144.0f, 4.0f);
        g.setColour (colour);
        // The bar shows the size of the dynamic change without its sign: -9 dB and +9 dB both fill
        // 72 of 144 pixels. Beyond 18 dB it stays full, so it cannot leave its track.
        g.fillRect (cx + 12.0f, 510.0f, std::min (std::abs (band.gainChangeDb) / 18.0f * 144.0f, 144.0f), 4.0f);
    }
}
} // namespace

void paint (juce::Graphics& g, const VantorView& view, const VantorAnalyser& analyser, const juce::Image& wordmark)
{
    g.fillAll (Palette::background);
    g.drawImage (wordmark, {27.0f, 8.0f, 370.0f, 56.0f}, juce::RectanglePlacement::stretchToFit);
    text (g, "Velk Audio Solution", Palette::mutedText, 12.0f, {380.0f, 24.0f, 150.0f, 25.0f}, juce::Justification::centredLeft);

    g.setColour (Palette::panel);
    g.fillRoundedRectangle (20.0f, 72.0f, 1080.0f, 356.0f, 10.0f);
    text (g, "SPECTRUM  /  L CHANNEL", Palette::mutedText, 11.0f, {852.0f, 79.0f, 243.0f, 24.0f}, juce::Justification::centredRight);
    text (g, "6 BANDS     /     ZERO LOOKAHEAD", Palette::mutedText, 11.0f, {294.0f, 79.0f, 280.0f, 24.0f},
          juce::Justification::centredLeft);
    text (g, "PRE", Palette::pre, 11.0f, {710.0f, 79.0f, 55.0f, 24.0f}, juce::Justification::centredLeft);
    text (g, "POST", Palette::accent, 11.0f, {778.0f, 79.0f, 65.0f, 24.0f}, juce::Justification::centredLeft);

    drawGrid (g);

    {
        // The saved state restores the old clip when this block ends; drawing moved out of the
        // block would no longer be cut at the graph's edges.
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (area().toNearestInt());

        drawCutRegion (g, view, VantorView::highPassSide);
        drawCutRegion (g, view, VantorView::lowPassSide);

        // With the mode off, neither this test nor the one for the post spectrum passes, and only
        // the curves and nodes remain.
        if (view.analyserMode == preAndPost || view.analyserMode == preOnly)
            drawSpectrum (g, analyser.getPreSpectrum(), view.sampleRate, Palette::pre);

        if (view.analyserMode == preAndPost || view.analyserMode == postOnly)
            drawSpectrum (g, analyser.getPostSpectrum(), view.sampleRate, Palette::accent.withAlpha (0.6f));

        drawCurves (g, view);
        drawNodes (g, view);
    }

    // Handles and their labels come after the clip is lifted, so they may reach past the graph's
    // border.
    drawFilterHandle (g, view, VantorView::highPassSide);
    drawFilterHandle (g, view, VantorView::lowPassSide);
    drawBandCards (g, view);

    g.setColour (Palette::panel);
    g.fillRoundedRectangle (20.0f, 536.0f, 1080.0f, 166.0f, 8.0f);

    const auto& selected = view.bands[(size_t)view.selectedBand];
    text (g, "BAND 0" + juce::String (view.selectedBand + 1), bandColour (view.selectedBand), 16.0f, {34.0f, 545.0f, 122.0f, 27.0f},
          juce::Justification::centredLeft);
    text (g, "DETECT " + juce::String (selected.detectorLevelDb, 1) + " dB   /   CHANGE " + juce::String (selected.gainChangeDb, 1) + " dB",
          Palette::mutedText, 11.0f, {674.0f, 548.0f, 410.0f, 20.0f}, juce::Justification::centredRight);

    g.setColour (Palette::panel);
    g.fillRoundedRectangle (20.0f, 710.0f, 1080.0f, 73.0f, 8.0f);

    // The notice concerns the selected band only; another band set to the external sidechain does
    // not raise it.
    if (selected.external && !view.sidechainConnected)
        text (g, "EXT SC: no input", Palette::highPass, 11.0f, {595.0f, 79.0f, 240.0f, 24.0f}, juce::Justification::centredLeft);
}

double spectrumLevelAtColumn (const VantorAnalyser::Spectrum& spectrum, double sampleRate, int column)
{
    const auto f = 20.0 * std::pow (1000.0, column / (double)width);
    // Fractional bin position of this column's frequency; 10.25, for example, blends three
    // quarters of bin 10 with one quarter of bin 11.
    const auto e = f * VantorAnalyser::frameSize / sampleRate;

    // Past the last bin there is no data. The -100 lies below the axis, and yForLevel limits it to
    // the bottom edge.
    if (e >= VantorAnalyser::numBins - 1)
        return -100.0;

    // The upper limit keeps k + 1 inside the array. The lower one leaves bin 0 out: for e below 1,
    // e - k is negative and the line through bins 1 and 2 is extended downwards.
    const auto k = juce::jlimit (1, VantorAnalyser::numBins - 2, (int)e);
    return spectrum[(size_t)k] + (e - k) * (spectrum[(size_t)k + 1] - spectrum[(size_t)k]);
}

juce::Path buildSpectrumPath (const VantorAnalyser::Spectrum& spectrum, double sampleRate)
{
    juce::Path path;

    // Columns run from 0 to 994, so the path ends one pixel before the right edge; drawSpectrum
    // adds the corners itself.
    for (int i = 0; i < (int)width; ++i)
    {
        const auto point = juce::Point<float> (left + (float)i, (float)yForLevel (spectrumLevelAtColumn (spectrum, sampleRate, i)));

        if (i == 0)
            path.startNewSubPath (point);
        else
            path.lineTo (point);
    }

    return path;
}

juce::String filterHandleLabel (int side, double frequency)
{
    return juce::String (side == VantorView::highPassSide ? "HPF " : "LPF ") + formatFrequency (frequency) + " Hz";
}
} // namespace VantorPainter
