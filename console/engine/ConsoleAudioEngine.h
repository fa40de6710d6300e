#pragma once

#include "AudioRackWorkers.h"
#include "EngineDeviceManager.h"
#include "MixState.h"
#include "MonitorStreamRing.h"
#include "PatchNumbering.h"
#include "PluginSlot.h"
#include "capture/PlaybackLoopbackCapture.h"
#include "lan/LanAudioSender.h"
#include "lan/LanBridge.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

// The console program's one audio engine: the audio device callback with the
// whole signal path, the owner of the device manager, the mix parameters, the
// mix buffers, the plug-in slots and the LAN and capture neighbours.
//
// Threads: construction, destruction, the START AUDIO / STOP AUDIO action, the
// setters, the device start and stop notifications and the status texts run on
// the message thread. audioDeviceIOCallbackWithContext runs on the audio
// thread. Every value shared between them is an atomic written with an
// exchange and read once per block; the audio thread takes no lock the message
// thread holds and never allocates.
class ConsoleAudioEngine final : public juce::AudioIODeviceCallback, private juce::Timer, public juce::ChangeListener
{
public:
    using MixState = EngineMixState;

    static constexpr int numPorts = 48;
    static constexpr int numInputs = MixState::numInputs;
    static constexpr int numGroups = MixState::numGroups;
    static constexpr int numBuses = MixState::numBuses;
    static constexpr int numFx = MixState::numFx;
    static constexpr int numMatrices = MixState::numMatrices;
    static constexpr int numDcas = MixState::numDcas;
    static constexpr int numSlots = MixState::numSlots;
    static constexpr int numRacks = rackRows::numRacks;
    static constexpr int numPatchSources = patchRows::numSources;
    static constexpr int defaultBlockSize = 512;

    // The console members the START AUDIO / STOP AUDIO action reads and writes.
    struct AudioButtonState
    {
        bool scanBusy = false;
        bool rackBusy = false;
        bool muteAll = false;
        juce::String pendingDeviceState; // the session's device XML, may be empty
        bool audioRunning = false;
        juce::String buttonText{"START AUDIO"};
    };

    // Message thread. Opens no device.
    ConsoleAudioEngine();
    ~ConsoleAudioEngine() override;

    // Message thread: the console's START AUDIO / STOP AUDIO button. Updates
    // state in place; a device that fails to open is reported through
    // showAudioError (the console shows it in the "Audio" alert) and leaves
    // audio off with the button text unchanged.
    void pressStartStop (AudioButtonState& state, const std::function<void (const juce::String&)>& showAudioError);

    // Message thread: "type · name · 48.0 kHz · 512 samples" or "No audio device".
    juce::String deviceStatusText();

    // Message thread: writes the device manager's state to "audio-device.xml".
    void saveDeviceSettings();

    // Message thread: {"peak", "overruns", "peakMax", "driverXruns", "workers", "parallel"};
    // the peak is reset by reading it.
    juce::var loadStats();

    // Message thread, while no callback runs: sizes every buffer for the block,
    // prepares the delay lines and rebuilds the port maps from the device's
    // active channels. audioDeviceAboutToStart calls it with the device's values.
    void prepareForDevice (double rate, int bufferSize, const juce::BigInteger& activeInputs, const juce::BigInteger& activeOutputs);

    // Message thread setters (out-of-range indexes are ignored).
    void setInputFader (int input, float faderPosition, bool mute);
    void setMasterFader (float faderPosition);
    void setGroupAssign (int input, int group, float db);
    void setBusSend (int input, int bus, float db, bool pre);
    void setMatrixSend (const juce::String& kind, int index, int matrix, float db);
    void setOutputPatch (const juce::String& sourceName, int number, int output, bool on);
    void clearOutputPatch (int output);
    bool setRackSlotBypass (const juce::String& kind, int index, int slot, bool on);

    // juce::AudioIODeviceCallback: audio thread, and message thread for start/stop.
    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputChannels, float* const* outputs, int numOutputChannels,
                                           int numSamples, const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;

    // Message thread: every device change while registered saves the settings.
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    juce::AudioDeviceManager& getDeviceManager() noexcept { return deviceManager; }
    bool isCallbackRegistered() const noexcept { return callbackRegistered; }

    // Message thread: the known plug-in list, guarded by its lock.
    juce::KnownPluginList& getKnownPlugins() noexcept { return knownPlugins; }
    juce::CriticalSection& getPluginListLock() noexcept { return pluginListLock; }
    juce::AudioPluginFormatManager& getFormatManager() noexcept { return formatManager; }
    std::weak_ptr<int> getAliveToken() const { return aliveToken; }

    MonitorStreamRing monitorRing;

    std::atomic<bool> talkActive{false};
    std::atomic<int32_t> talkChannel{-1};
    std::atomic<float> talkGain{0.1f};
    std::atomic<bool> talkOutputs[numPorts];

private:
    float talkRampGain = 0.0f; // audio thread only
    bool callbackRegistered = false;

public:
    LanBridge lanBridge;
    MixState mixState;

private:
    EngineDeviceManager deviceManager;
    AudioRackWorkers rackWorkers{-1};
    LanAudioSender lanSender;
    juce::AudioBuffer<float> familyScratch[numBuses];
    int32_t familyJobs[numBuses]{};
    juce::AudioBuffer<float> channelScratch[numInputs];
    int32_t channelJobs[numInputs]{};
    int32_t channelJobSamples = 0;
    int32_t familyJobSamples = 0;
    int32_t familyBaseRack = 0;
    bool parallelRacks = true;
    std::atomic<double> loadPeak{0.0};
    std::atomic<int64_t> loadOverruns{0};
    std::atomic<double> loadPeakMax{0.0};
    juce::AudioPluginFormatManager formatManager;
    juce::KnownPluginList knownPlugins;
    juce::CriticalSection pluginListLock;
    std::shared_ptr<int> aliveToken;
    std::vector<std::shared_ptr<juce::AudioPluginInstance>> retiredInstances;
    juce::AudioBuffer<float> busBuffer, fxBuffer, fxPreBuffer, groupBuffer, matrixBuffer, directBuffer, recordBuffer, outputBuffer,
        monoRackBuffer, masterBuffer, monoBuffer, monitorBuffer;

public:
    std::atomic<float> inputFaderGain[numInputs];
    std::atomic<bool> inputMute[numInputs];
    std::atomic<float> masterFaderGain;
    std::atomic<bool> engineHold{false};
    std::atomic<double> sampleRate{48000.0};

private:
    PlaybackLoopbackCapture playbackCapture;
    juce::AudioBuffer<float> pcPlaybackBuffer;

public:
    std::atomic<int32_t> blockSize{defaultBlockSize};

    PluginSlot channelSlots[numInputs][numSlots];
    PluginSlot masterSlots[numSlots];
    PluginSlot rackSlots[numRacks][numSlots];
    std::atomic<bool> rackSlotBypass[numRacks][numSlots];

    // Source of input i: -1 none, 0-47 device port (or its LAN return), 48/49 PC playback L/R.
    std::atomic<int32_t> inputSource[numInputs];
    std::atomic<bool> inputStereo[numInputs];
    std::atomic<int32_t> deviceInputMap[numPorts];
    std::atomic<int32_t> deviceOutputMap[numPorts];

    std::atomic<float> busSendGain[numInputs][numBuses];
    std::atomic<bool> busSendPre[numInputs][numBuses];
    std::atomic<float> groupAssignGain[numInputs][numGroups];
    std::atomic<float> matrixSendDirect[numInputs][numMatrices];
    std::atomic<float> matrixSendGroup[numGroups][numMatrices];
    std::atomic<float> matrixSendBus[numBuses][numMatrices];
    std::atomic<float> matrixSendMaster[numMatrices];
    std::atomic<float> matrixSendMono[numMatrices];
    std::atomic<bool> outputPatch[numPatchSources][numPorts];

private:
    void timerCallback() override;

    // Audio thread pieces of the callback.
    void completePendingSlotSwap() noexcept;
    void processInputs (const float* const* inputs, int numInputChannels, int numSamples, bool pcReady) noexcept;
    void mixInputs (int numSamples) noexcept;
    void processFxReturns (int numSamples) noexcept;
    void processGroups (int numSamples) noexcept;
    void processBuses (int numSamples) noexcept;
    void processMaster (int numSamples) noexcept;
    void processMono (int numSamples) noexcept;
    void processMatrices (int numSamples) noexcept;
    void processPhones (int numSamples, bool anyPfl) noexcept;
    void sumOutputs (int numSamples) noexcept;
    void writeDeviceOutputs (float* const* outputs, int numOutputChannels, int numSamples) noexcept;
    void holdBlock() noexcept;
    void recordLoad (double seconds, int numSamples) noexcept;
    float dcaFactor (int member) const noexcept;

    // Rack processing (audio thread or rack workers).
    bool isRackActive (PluginSlot* slots, std::atomic<bool>* bypass) const noexcept;
    void runRack (PluginSlot* slots, std::atomic<bool>* bypass, juce::AudioBuffer<float>& buffer, int numSamples) noexcept;
    void processChannelRack (int input) noexcept;
    void processStripRack (int position) noexcept;
    void processRackFamily (juce::AudioBuffer<float>& buffer, int count, int firstRack, int numSamples) noexcept;
    void processMonoRack (int rack, juce::AudioBuffer<float>& buffer, int channel, int numSamples) noexcept;
    bool isFamilyStripStereo (int firstRack, int position) const noexcept;
    static void channelJob (void* engine, int jobIndex) noexcept;
    static void familyJob (void* engine, int jobIndex) noexcept;

    template <typename Function> void forEachInstance (Function&& function);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConsoleAudioEngine)
};

// Processes one plug-in instance on the first channels of a buffer; silences
// the buffer when the instance's channel needs do not fit. Audio thread.
void processPluginBlock (juce::AudioPluginInstance& instance, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi,
                         int numSamples) noexcept;
