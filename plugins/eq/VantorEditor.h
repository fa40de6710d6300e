#pragma once

#include "VantorAnalyser.h"
#include "VantorKnob.h"
#include "VantorParameters.h"
#include "VantorTheme.h"
#include "VantorView.h"

#include <juce_audio_processors/juce_audio_processors.h>

class VantorProcessor;

// VELK VANTOR's own editor at 1120 x 790: header buttons, the graph with its
// analyser (drawn by VantorPainter), six band cards, and the lower panel that
// edits the selected band. It meets the processor only through the parameter
// tree, the published meters and the analyser feed.
//
// Threads: everything here runs on the host's message thread (the 30 Hz
// timer included).
class VantorEditor final : public juce::AudioProcessorEditor, public juce::Timer
{
public:
    using Knob = VantorKnob;
    using Theme = VantorTheme;

    static constexpr int editorWidth = 1120, editorHeight = 790;
    static constexpr int numBands = VantorParameters::numBands;
    static constexpr int noDrag = -1, highPassHandle = 6, lowPassHandle = 7;

    explicit VantorEditor (VantorProcessor& processor);
    ~VantorEditor() override;

    // Makes band 0..5 the edited band: rebuilds the twelve knobs and rebinds
    // the band toggles and the shape box.
    void selectBand (int band);

    // Opens the preset dialog for saving or loading.
    void preset (bool save);

    // First click remembers the current settings; later clicks swap them.
    void toggleAB();

    // The preset dialog's completion: nothing when the editor is gone or no
    // file was chosen; a failed save or load shows the "Preset" box.
    static void applyPresetFile (juce::Component::SafePointer<VantorEditor> editor, bool saving, const juce::File& file);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void timerCallback() override;

    // Drains the analyser feed and refreshes the detector arc.
    void updateAnalyser();

    // Closes the gestures of a graph drag.
    void endDrag();

    // What the next paint draws.
    VantorView currentView() const;

    int getSelectedBand() const noexcept { return selectedBand; }
    int getDragTarget() const noexcept { return dragTarget; }
    const VantorAnalyser& getAnalyser() const noexcept { return analyser; }
    const juce::OwnedArray<Knob>& getKnobs() const noexcept { return knobs; }
    bool isShowingB() const noexcept { return showingB; }

private:
    juce::RangedAudioParameter& parameter (const juce::String& id) const;
    void setPlainNotifyingHost (const juce::String& id, float plainValue);
    void makeKnob (const juce::String& id, const juce::String& caption, const juce::String& suffix);
    void showPresetWarning();

    Theme theme;
    VantorProcessor& processor;
    VantorParameters::Pointers values;
    juce::Image wordmark;

public:
    // The controls, in the order the Part lists them; reachable for tests.
    juce::OwnedArray<Knob> knobs;
    std::array<juce::TextButton, numBands> bandButtons;
    juce::TextButton bypassButton{"BYPASS"}, resetButton{"RESET"}, saveButton{"SAVE"}, loadButton{"LOAD"}, abButton{"A / B"};
    juce::TextButton hpfButton{"HPF"}, lpfButton{"LPF"};
    juce::TextButton enabledButton{"ENABLED"}, dynamicButton{"DYNAMIC"}, soloButton{"SOLO"}, extScButton{"EXT SC"};
    juce::ComboBox shapeBox, highPassSlopeBox, lowPassSlopeBox, analyserModeBox;
    juce::TextButton thickAndCrispButton{"THICK & CRISP"};

private:
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;
    juce::OwnedArray<ButtonAttachment> globalToggleAttachments;
    juce::OwnedArray<ButtonAttachment> bandToggleAttachments;
    std::unique_ptr<ComboBoxAttachment> shapeAttachment, highPassSlopeAttachment, lowPassSlopeAttachment;
    std::unique_ptr<juce::FileChooser> fileChooser;
    juce::TooltipWindow tooltipWindow{this, 600};
    juce::ValueTree storedAB;
    bool showingB = false;
    int selectedBand = 0;
    int dragTarget = noDrag;
    VantorAnalyser analyser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VantorEditor)
};
