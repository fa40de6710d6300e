#pragma once

#include "BiquadDesign.h"
#include "VantorMeters.h"
#include "VantorParameters.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <vector>

// One reading of everything the graph shows: the parameters, the published
// meters and the editor's own state, with the sections of the response
// designed once. Taken on the message thread for each paint; the meters may
// come from different audio blocks.
struct VantorView
{
    static constexpr int numBands = VantorParameters::numBands;
    enum Side
    {
        highPassSide = 0,
        lowPassSide = 1
    };

    struct Band
    {
        double freq = 1000.0, gain = 0.0, q = 1.0;
        bool on = false, dyn = false, external = false;
        int shape = 0;
        float gainChangeDb = 0.0f, detectorLevelDb = -100.0f;
    };

    struct Cut
    {
        bool on = false;
        double freq = 1000.0;
        int slope = 0;
    };

    static VantorView read (const VantorParameters::Pointers& p, const VantorMeters& meters, int selectedBand, int analyserMode);

    // Designs the band sections (static gain plus gain change) and the cut
    // cascades from the values above; read calls it.
    void design();

    // Magnitude of the whole EQ, and of one band alone, at a frequency.
    double response (double frequency) const;
    double bandMagnitude (int band, double frequency) const;

    // Magnitude of the shaded cut region (corner limited to 0.49 fs).
    double cutRegionMagnitude (int side, double frequency) const;

    juce::Point<float> nodePosition (int band) const;
    juce::Point<float> filterHandlePosition (int side) const;

    std::array<Band, numBands> bands;
    Cut highPass, lowPass;
    double sampleRate = 48000.0;
    bool sidechainConnected = false;
    int selectedBand = 0;
    int analyserMode = 1;

    std::array<BiquadCoefficients, numBands> bandSections;
    std::vector<BiquadCoefficients> responseSections;
    std::array<std::vector<BiquadCoefficients>, 2> regionSections;
};
