#pragma once

#include "VantorAnalyser.h"
#include "VantorView.h"

#include <juce_graphics/juce_graphics.h>

// Draws the EQ editor's face under its child components: header, graph with
// grid, analyser, shaded cut regions, response curves, nodes, filter
// handles, band cards and the lower panels. Message thread.
namespace VantorPainter
{
// Analyser modes, the ids of the mode box.
enum AnalyserMode
{
    preAndPost = 1,
    preOnly = 2,
    postOnly = 3,
    off = 4
};

void paint (juce::Graphics& g, const VantorView& view, const VantorAnalyser& analyser, const juce::Image& wordmark);

// The spectrum as a line over the graph width on the analyser axis.
juce::Path buildSpectrumPath (const VantorAnalyser::Spectrum& spectrum, double sampleRate);

// The level drawn at pixel column i of the spectrum path.
double spectrumLevelAtColumn (const VantorAnalyser::Spectrum& spectrum, double sampleRate, int column);

// "HPF 25 Hz", "LPF 18.0k Hz".
juce::String filterHandleLabel (int side, double frequency);
} // namespace VantorPainter
