#pragma once

#include "AnalyserFifo.h"
#include "VantorMeters.h"
#include "VantorSignalPath.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The six-band dynamic EQ as a plug-in: identity, buses, parameters, host state
// and the bulk parameter operations. The signal processing lives in
// VantorSignalPath.
//
// Threads: the host's message thread constructs, prepares, saves and restores
// state and runs the editor (RESET, THICK & CRISP, readAnalyserSamples);
// the host's audio thread runs processBlock and processBlockBypassed.
class VantorProcessor final : public juce::AudioProcessor
{
public:
    VantorProcessor();
    ~VantorProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorParameter* getBypassParameter() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // RESET: every parameter back to its default, each in its own gesture.
    void resetAllParameters();

    // The factory setting THICK & CRISP (a RESET first).
    void loadThickAndCrispPreset();

    // Replaces every parameter from a saved state (host state or preset file)
    // whose root is "Vantor" in any letter case; answers false, changing
    // nothing, for any other root. Message thread.
    bool applyStateXml (juce::XmlElement& xml);

    // Takes up to maxCount pre/post sample pairs from the analyser feed.
    int readAnalyserSamples (float* preDestination, float* postDestination, int maxCount);

    juce::AudioProcessorValueTreeState parameters;
    VantorMeters meters;

private:
    void process (juce::AudioBuffer<float>& buffer, bool bypassed) noexcept;
    void setPlainValueNotifyingHost (const juce::String& id, float plainValue);

    AnalyserFifo analyserFifo;
    VantorSignalPath signalPath{meters, analyserFifo};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VantorProcessor)
};
