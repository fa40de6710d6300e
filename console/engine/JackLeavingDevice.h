#pragma once

#include "AudioThreadExit.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <memory>

// JUCE's JACK device behind one that ends the JACK process thread through
// our own callback before every close (see AudioThreadExit). The inner device
// runs our relay from open to close whatever the caller starts or stops, so
// every way of closing (STOP AUDIO, the device dialog, a reopen, the device
// manager going) lets the thread leave first.
// When its server goes, JUCE's shutdown callback closes JUCE's device on
// JACK's thread, telling our relay half-way through; nothing tells us when it
// has returned. So an opened device is closed by us, and later freed, only
// once a process cycle of its server came and left after the caller let go
// with no shutdown heard by then; any other is kept: never closed by us,
// opened again or freed (see close).
// Message thread, like any AudioIODevice.
class JackLeavingDevice final : public juce::AudioIODevice
{
public:
    explicit JackLeavingDevice (std::unique_ptr<juce::AudioIODevice> jackDevice);
    ~JackLeavingDevice() override;

    juce::AudioIODevice& getInner() noexcept { return *inner; }

    juce::StringArray getOutputChannelNames() override;
    juce::StringArray getInputChannelNames() override;
    juce::Array<double> getAvailableSampleRates() override;
    juce::Array<int> getAvailableBufferSizes() override;
    int getDefaultBufferSize() override;
    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels, double sampleRate,
                       int bufferSizeSamples) override;
    void close() override;
    bool isOpen() override;
    void start (juce::AudioIODeviceCallback* callback) override;
    void stop() override;
    bool isPlaying() override;
    juce::String getLastError() override;
    int getCurrentBufferSizeSamples() override;
    double getCurrentSampleRate() override;
    int getCurrentBitDepth() override;
    juce::BigInteger getActiveOutputChannels() const override;
    juce::BigInteger getActiveInputChannels() const override;
    int getOutputLatencyInSamples() override;
    int getInputLatencyInSamples() override;
    int getXRunCount() const noexcept override;

    // Any thread: devices of this program kept so far.
    static int getNumKept() noexcept;

private:
    class Relay;

    // Its own frame, never inlined: see scripts/tsan.supp.
    [[gnu::noinline]] void startRelay();
    void keep();
    bool isLost() const noexcept;

    std::unique_ptr<juce::AudioIODevice> inner;
    std::unique_ptr<Relay> relay;
    bool opened = false, kept = false;
    double openedSampleRate = 0.0;
    int openedBlockSize = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JackLeavingDevice)
};
