/*
 * Defines the parameter ids, ranges and defaults, and hands out the raw values behind them. Band
 * ids are composed in one place, bandParameterId, which the layout, the id list and the pointer
 * lookup share, so these agree on spelling. Global ids are written out separately in the table,
 * the layout and the lookup, and must be changed together. The tree has to be built from
 * createParameterLayout before lookUpPointers can find anything in it.
 */
#include "VantorParameters.h"

namespace VantorParameters
{
// Indexed by BandParameter, so the order here must follow that enum; swapping two entries would
// silently bind values to the wrong ids.
const std::array<const char*, numBandParameters> bandSuffixes{"freq",  "gain", "q",  "threshold", "range", "attack",   "release",
                                                              "ratio", "knee", "on", "dyn",       "solo",  "external", "shape"};

const std::array<double, numBands> defaultBandFrequencies{80.0, 220.0, 650.0, 1800.0, 4800.0, 11000.0};

const std::array<const char*, 8> globalIds{"hp_on", "lp_on", "hp_freq", "lp_freq", "hp_slope", "lp_slope", "output", "bypass"};

// Columns follow the fields of ThickAndCrispBand, where range comes before threshold, the reverse
// of the BandParameter order. The first band therefore has a range of -2 and a threshold of -16.
const std::array<ThickAndCrispBand, numBands> thickAndCrisp{{
    {85.0, 2.0, 0.707, -2.0, -16.0, 30.0, 220.0},
    {180.0, 0.7, 0.8, -1.0, -18.0, 25.0, 180.0},
    {350.0, -1.2, 0.9, -1.5, -22.0, 20.0, 160.0},
    {2800.0, 0.7, 0.8, -1.2, -22.0, 12.0, 120.0},
    {6200.0, 0.0, 1.4, -2.5, -26.0, 3.0, 90.0},
    {11500.0, 1.6, 0.707, -1.0, -18.0, 10.0, 150.0},
}};

juce::String bandParameterId (int bandIndex, int parameter)
{
    // Neither index is checked: bandIndex counts from 0 and parameter must be a BandParameter
    // value.
    return "b" + juce::String (bandIndex + 1) + "_" + bandSuffixes[(size_t)parameter];
}

namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

// Values snap to steps of 0.001. A skew below 1 gives low values more of the control's travel:
// with 20 .. 20000 and 0.25, the halfway point is 20 + 19980 * 0.5^4, about 1269 Hz. A skew of 1
// is linear.
void addFloatParameter (Layout& layout, const juce::String& id, const juce::String& name, float minimum, float maximum, float defaultValue,
                        float skew)
{
    layout.add (std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID{id, 1}, name, juce::NormalisableRange<float> (minimum, maximum, 0.001f, skew), defaultValue));
}

void addBoolParameter (Layout& layout, const juce::String& id, const juce::String& name, bool defaultValue)
{
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID{id, 1}, name, defaultValue));
}

void addChoiceParameter (Layout& layout, const juce::String& id, const juce::String& name, const juce::StringArray& choices,
                         int defaultIndex)
{
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID{id, 1}, name, choices, defaultIndex));
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    Layout layout;

    // The calls below keep the order of BandParameter, which allParameterIds relies on to list ids
    // in layout order.
    for (int b = 0; b < numBands; ++b)
    {
        const auto prefix = "Band " + juce::String (b + 1) + " ";
        const auto id = [b] (int p) { return bandParameterId (b, p); };

        addFloatParameter (layout, id (freq), prefix + "Frequency", 20.0f, 20000.0f, (float)defaultBandFrequencies[(size_t)b], 0.25f);
        addFloatParameter (layout, id (gain), prefix + "Gain", -18.0f, 18.0f, 0.0f, 1.0f);
        addFloatParameter (layout, id (q), prefix + "Q", 0.1f, 18.0f, 1.0f, 0.4f);
        addFloatParameter (layout, id (threshold), prefix + "Threshold", -72.0f, 0.0f, -24.0f, 1.0f);
        addFloatParameter (layout, id (range), prefix + "Range", -18.0f, 18.0f, -6.0f, 1.0f);
        addFloatParameter (layout, id (attack), prefix + "Attack", 0.1f, 200.0f, 10.0f, 0.4f);
        addFloatParameter (layout, id (release), prefix + "Release", 5.0f, 2000.0f, 150.0f, 0.4f);
        addFloatParameter (layout, id (ratio), prefix + "Ratio", 1.0f, 20.0f, 4.0f, 0.5f);
        addFloatParameter (layout, id (knee), prefix + "Knee", 0.0f, 24.0f, 6.0f, 1.0f);
        addBoolParameter (layout, id (on), prefix + "Enabled", true);
        addBoolParameter (layout, id (dyn), prefix + "Dynamic", false);
        addBoolParameter (layout, id (solo), prefix + "Solo", false);
        addBoolParameter (layout, id (external), prefix + "External sidechain", false);
        // The choice is stored as an index, so reordering these names would change the meaning of
        // saved settings.
        addChoiceParameter (layout, id (shape), prefix + "Shape", {"Bell", "Low shelf", "High shelf"}, 0);
    }

    addBoolParameter (layout, "hp_on", "HPF Enabled", false);
    addBoolParameter (layout, "lp_on", "LPF Enabled", false);
    addFloatParameter (layout, "hp_freq", "HPF Frequency", 20.0f, 2000.0f, 25.0f, 0.3f);
    addFloatParameter (layout, "lp_freq", "LPF Frequency", 1000.0f, 20000.0f, 18000.0f, 0.4f);

    // Declaring prefix as juce::String makes + join text; two plain literals could not be added.
    // The default index 1 selects 24 dB/oct.
    for (const juce::String prefix : {"hp", "lp"})
        addChoiceParameter (layout, prefix + "_slope", prefix + " Slope", {"12 dB/oct", "24 dB/oct", "36 dB/oct", "48 dB/oct"}, 1);

    addFloatParameter (layout, "output", "Output trim", -24.0f, 12.0f, 0.0f, 1.0f);
    addBoolParameter (layout, "bypass", "Bypass", false);
    return layout;
}

juce::StringArray allParameterIds()
{
    juce::StringArray ids;

    for (int b = 0; b < numBands; ++b)
        for (int p = 0; p < numBandParameters; ++p)
            ids.add (bandParameterId (b, p));

    // The globals follow the bands, as in the layout, giving 6 * 14 + 8 = 92 ids.
    for (auto* id : globalIds)
        ids.add (id);

    return ids;
}

// Resolves ids to atomics once, so the audio thread needs no string lookups. The tree owns the
// atomics and must outlive the result. An id it does not know gives a null pointer, so a
// misspelling shows only when the value is read.
Pointers lookUpPointers (juce::AudioProcessorValueTreeState& tree)
{
    Pointers pointers;

    for (int b = 0; b < numBands; ++b)
        for (int p = 0; p < numBandParameters; ++p)
            pointers.band[(size_t)b][(size_t)p] = tree.getRawParameterValue (bandParameterId (b, p));

    // These atomics hold plain values, not normalised ones: the slopes give a choice index from 0
    // to 3, the switches 0 or 1.
    pointers.hpSlope = tree.getRawParameterValue ("hp_slope");
    pointers.lpSlope = tree.getRawParameterValue ("lp_slope");
    pointers.hpFreq = tree.getRawParameterValue ("hp_freq");
    pointers.lpFreq = tree.getRawParameterValue ("lp_freq");
    pointers.hpOn = tree.getRawParameterValue ("hp_on");
    pointers.lpOn = tree.getRawParameterValue ("lp_on");
    pointers.output = tree.getRawParameterValue ("output");
    pointers.bypass = tree.getRawParameterValue ("bypass");
    return pointers;
}
} // namespace VantorParameters
