#pragma once

#include "platform/AudioMemory.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>

// The engine's block of per-strip mix parameters and meters.
// Every parameter is written by the message thread with one atomic exchange and
// read by the audio thread once per block; meters go the other way. There is
// no lock between writer and reader: a change takes effect in the next block.
// The delay lines belong to the audio thread once prepared; they live in
// AudioMemory (faulted in, locked where allowed, out of fork's copy-on-write):
// the audio thread writes a new page of each line every other block.
class EngineMixState final
{
public:
    static constexpr int numInputs = 48;
    static constexpr int numGroups = 8;
    static constexpr int numBuses = 20;
    static constexpr int numFx = 8;
    static constexpr int numMatrices = 12;
    static constexpr int numDcas = 8;
    static constexpr int numDcaMembers = 64;
    static constexpr int numSlots = 8;
    static constexpr int numDelayLines = numInputs * 2;
    static constexpr double maxDelayMs = 500.0;

    // Message thread: built with the defaults and prepared for 48000 Hz.
    EngineMixState();

    // Message thread: the command interpreter of the console's strip commands.
    // Answers var(true) when applied, var(false) for an unknown name, a missing
    // element or an index out of range, and the phones error text for a
    // "monitor" command with invalid or equal outputs.
    juce::var applyCommand (const juce::var& command);

    // Message thread, never while a callback runs: sizes the delay lines for
    // the rate (500 ms plus 2 samples), clears them and rewinds them.
    void prepare (double newSampleRate);

    // Audio thread: trim, delay (linear interpolation) and polarity of one side
    // (0 left, 1 right) of an input. A null source feeds silence to the line.
    void processInputStage (int input, const float* source, float* destination, int numSamples, int side) noexcept;

    // Message thread: every meter to 0 (device stopped; audio thread on hold).
    void clearMeters() noexcept;

    // Length of each delay line for a rate.
    static int delayLineLength (double rate) noexcept { return 2 + (int)std::floor (rate / 2.0); }

    int getDelayLineLength() const noexcept { return delayLines.getNumSamples(); }
    double getSampleRate() const noexcept { return sampleRate; }

    using Float = std::atomic<float>;
    using Bool = std::atomic<bool>;

    Float trimDb[numInputs];
    Float delayMs[numInputs];
    Float inputMeterL[numInputs];
    Float inputMeterR[numInputs];
    Float pan[numInputs];
    Bool polarity[numInputs];
    Float groupToBus[numGroups][numBuses];
    Float groupToMaster[numGroups];
    Float masterPan{0.0f};
    Float fxLevel[numFx];
    Float fxMeterL[numFx];
    Float fxMeterR[numFx];
    Bool fxStereo[numFx];
    Bool fxMute[numFx];
    Float inputToFx[numInputs][numFx];
    Float fxToBus[numFx][numBuses];
    Bool fxToBusPre[numFx][numBuses];
    Float fxToMatrix[numFx][numMatrices];
    Float fxToMaster[numFx];
    Float inputToMaster[numInputs];
    Float inputToMono[numInputs];
    Bool inputPfl[numInputs];
    Bool pairLinked[numInputs / 2];
    Bool groupPfl[numGroups];
    Bool busPfl[numBuses];
    Bool matrixPfl[numMatrices];
    Bool channelSlotBypass[numInputs][numSlots];
    Bool masterSlotBypass[numSlots];
    Float groupLevel[numGroups];
    Float groupMeterL[numGroups];
    Float groupMeterR[numGroups];
    Bool groupStereo[numGroups];
    Bool groupMute[numGroups];
    Float busLevel[numBuses];
    Float busMeterL[numBuses];
    Float busMeterR[numBuses];
    Bool busStereo[numBuses];
    Bool busMute[numBuses];
    Float matrixLevel[numMatrices];
    Float matrixMeterL[numMatrices];
    Float matrixMeterR[numMatrices];
    Bool matrixStereo[numMatrices];
    Bool matrixMute[numMatrices];
    Float dcaLevel[numDcas];
    Bool dcaMute[numDcas];
    Bool dcaMember[numDcas][numDcaMembers];
    Bool monitorOn{false};
    Bool monitorDim{false};
    Bool masterMute{false};
    Bool monoMute{false};
    std::atomic<int32_t> monitorOutL{-1};
    std::atomic<int32_t> monitorOutR{-1};
    Float monitorDb{-24.0f};
    Float monoLevel{1.0f};
    Float masterMeterL{0.0f};
    Float masterMeterR{0.0f};
    Float monoMeter{0.0f};
    Float monitorMeterL{0.0f};
    Float monitorMeterR{0.0f};

private:
    AudioMemory delayMemory;
    float* delayPointers[numDelayLines]{};
    juce::AudioBuffer<float> delayLines;
    int32_t delayWritePos[numDelayLines]{};
    double sampleRate = 48000.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EngineMixState)
};
