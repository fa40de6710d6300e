#pragma once

#include "PanelLook.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

class Torvik;

namespace velktorvik
{
// VELK TORVIK's panel at 420 x 650: eight knobs with captions and value
// boxes, the REFERENCE and IN toggles, the gain-reduction needle and the IN
// lamp. It reads the processor only through the parameter tree and the
// atomic gainReductionMeter.
//
// Threads: the host's message thread (the 30 Hz timer included).
class Editor final : public juce::AudioProcessorEditor, public juce::Timer
{
public:
    static constexpr int editorWidth = 420, editorHeight = 650;
    static constexpr int numKnobs = 8;

    explicit Editor (Torvik& processor);
    ~Editor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // Moves the needle a quarter of the way to the meter, then repaints.
    void timerCallback() override;

    float getShownReduction() const noexcept { return shownReduction; }

    // The needle's angle for a shown reduction: 0 dB at -0.85 rad, 20 dB at
    // +0.85 rad, measured clockwise from straight up.
    static float needleAngle (float shownReductionDb);

    // Maps the meter's own drawing frame onto the editor.
    static juce::AffineTransform meterTransform();

private:
    void paintMeter (juce::Graphics& g, bool in) const;

    Torvik& processor;
    PanelLook look;

public:
    // The controls, in table order; reachable for tests.
    std::array<juce::Slider, numKnobs> knobs;
    std::array<juce::Label, numKnobs> captions;
    juce::ToggleButton referenceToggle{"REFERENCE BETA 2"};
    juce::ToggleButton inToggle{"COMPRESSOR IN"};

private:
    juce::OwnedArray<juce::AudioProcessorValueTreeState::SliderAttachment> knobAttachments;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> referenceAttachment, inAttachment;
    float shownReduction = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Editor)
};
} // namespace velktorvik
