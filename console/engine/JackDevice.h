#pragma once

#include "JackClientHost.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>

// A JACK device: a handle on the console's kept client (JackClientHost), as
// JUCE's JACK device behaves: the server's rate and block size, ports named
// in_N and out_N for every channel of its devices, the chosen ones connected at
// open, the connected ones handed to the callback. Creating or deleting one
// opens or closes no client; close() deactivates.
// An open the server does not answer at once goes on (isStarting): the device
// then reads as not open, a callback given meanwhile is started once the
// ports run, and a start that fails tells it as a device error.
// Message thread, like any AudioIODevice.
class JackDevice final : public juce::AudioIODevice, private JackClientHost::Owner
{
public:
    JackDevice (const juce::String& inputDevice, const juce::String& outputDevice, std::function<void()> channelsChanged);
    ~JackDevice() override;

    const juce::String inputName, outputName;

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

    // An open under way: the server has not answered yet.
    bool isStarting() const noexcept { return pending; }

private:
    void activePortsChanged() override;
    void serverStopped() override;
    void startFinished (const juce::String& error) override;

    JackClientHost& host = JackClientHost::getInstance();
    std::function<void()> channelsChanged;
    juce::AudioIODeviceCallback* callback = nullptr;
    juce::String lastError;
    bool opened = false, pending = false;
    bool callbackStarted = false; // the callback was told audioDeviceAboutToStart
    juce::BigInteger askedInputs, askedOutputs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JackDevice)
};
