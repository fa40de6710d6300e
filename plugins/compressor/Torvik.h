#pragma once

#include "TorvikCore.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

// VELK TORVIK, the stereo bus compressor as a host sees it: buses, the ten
// parameters, host state, and the signal path of TorvikCore. The host's
// message thread calls the constructor, prepareToPlay, the state and editor
// operations; its audio thread calls processBlock. The two never overlap.
class Torvik final : public juce::AudioProcessor
{
public:
    Torvik();

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    using AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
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

    // Copies the parameters into the detector-side smoothers, jumping or
    // ramping. Message thread from prepareToPlay, audio thread per block.
    void updateParameters (bool jump);

    // The measured curve lookup, for the editor's graph. Any thread.
    static double referenceCurveGainReduction (int r, int s, double level) noexcept;

    // Read-only view of the signal path (the smoothers and envelopes).
    const velktorvik::TorvikCore& getCore() const noexcept { return core; }

    juce::AudioProcessorValueTreeState parameters;

    // Gain reduction in dB (positive = reduction), stored once per block by
    // the audio thread, read by the editor's timer.
    std::atomic<float> gainReductionMeter{0.0f};

private:
    velktorvik::ControlValues readControls() const noexcept;

    struct RawParameters
    {
        std::atomic<float>* threshold;
        std::atomic<float>* makeup;
        std::atomic<float>* attack;
        std::atomic<float>* release;
        std::atomic<float>* ratio;
        std::atomic<float>* hpf;
        std::atomic<float>* mix;
        std::atomic<float>* trim;
        std::atomic<float>* in;
        std::atomic<float>* reference;
    };

    RawParameters raw;
    velktorvik::TorvikCore core;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Torvik)
};
