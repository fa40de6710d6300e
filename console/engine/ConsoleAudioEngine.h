#pragma once

#include "AudioRackWorkers.h"
#include "DataFolder.h"
#include "EngineDeviceManager.h"
#include "JackClientHost.h"
#include "KnownPluginStore.h"
#include "MixBufferArena.h"
#include "MixState.h"
#include "MixSums.h"
#include "MonitorStreamRing.h"
#include "PatchNumbering.h"
#include "PluginSlot.h"
#include "capture/PlaybackLoopbackCapture.h"
#include "lan/LanAudioSender.h"
#include "lan/LanBridge.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

struct Vst3ScanSettings;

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
class ConsoleAudioEngine final : public juce::AudioIODeviceCallback,
                                 private juce::Timer,
                                 public juce::ChangeListener,
                                 private JackClientHost::Listener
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
        // The user's device choice as DEVICESETUP XML: the session's recalled
        // or the device page's, whichever came last; empty for the default.
        // START AUDIO takes a device page choice made since into it.
        juce::String pendingDeviceState;
        bool audioRunning = false;
        juce::String buttonText{"START AUDIO"};
    };

    // Message thread. Opens no device.
    // rackWorkers < 0: the automatic worker count; tests ask for an explicit one.
    explicit ConsoleAudioEngine (int rackWorkers = -1);
    ~ConsoleAudioEngine() override;

    // Message thread: the console's START AUDIO / STOP AUDIO button. Updates
    // state in place; a device that fails to open is reported through
    // showAudioError (the console shows it in the "Audio" alert) and leaves
    // audio off with no device and the button text unchanged. START opens
    // the choice and nothing else: a choice that fails opens no default.
    // A START the JACK server does not answer at once goes on without
    // holding the message thread (isAudioStarting): audio reads as on, and a
    // later failure comes as a device stop reason (takeDeviceStopReason).
    // STOP ends a START under way.
    void pressStartStop (AudioButtonState& state, const std::function<void (const juce::String&)>& showAudioError);

    // Message thread: the choice made on the device page (the device
    // manager's state, which the page sets) since the last call or since the
    // engine last opened a device itself, as DEVICESETUP text; else empty.
    // Whoever keeps the user's choice takes it before replacing or reading
    // the choice, so the later of the two wins.
    juce::String takeDeviceChoiceMade();

    // Message thread: a device picked on the device page, as the page asks
    // the device manager for it, told before the manager tries it. The
    // manager keeps its state only for a device that opens: a pick that
    // does not open is the choice all the same (takeDeviceChoiceMade, the
    // engine's file), and START AUDIO says why it cannot open it.
    void noteDevicePick (const juce::AudioDeviceManager::AudioDeviceSetup& asked);

    // Message thread: STOP AUDIO after the device stopped on its own (see
    // takeDeviceStopReason), also while a scan or a plug-in job runs: what the
    // console shows must follow the device whatever else is going on.
    void stopAfterDeviceStopped (AudioButtonState& state);

    // Message thread: why the device stopped on its own since the last call
    // ("JACK server stopped", or the device's own error text, or that the
    // JACK server did not answer work given to it), or empty.
    // Audio is not started again: that stays the user's START AUDIO.
    juce::String takeDeviceStopReason();

    // Message thread: a START (or a device-page pick) still waits for the
    // server; and whether the engine's callback runs on an open device.
    bool isAudioStarting();
    bool isAudioLive();

    // Message thread: how long the engine's callback has not come while the
    // open device plays (a JACK server frozen under the console), else 0.
    // Past silentAfterMs audio is not live; past silenceGiveUpMs it is given
    // up as work the server does not answer is.
    double callbackSilenceMs();
    static constexpr double silentAfterMs = 1000.0;
    static constexpr double silenceGiveUpMs = JackClientHost::giveUpMs;

    // Message thread: why audio that reads as on is not live (no device, the
    // device's own error, or its callbacks stopped), for the "Audio" alert.
    juce::String deviceLossText();

    // Message thread: audio given up for callbacks that stopped. The work
    // the stop leaves with the server is given up too, later: that news is
    // the same and is not told twice.
    void stopForSilence (AudioButtonState& state);

    // Message thread: an open device from which no input reaches the
    // callback (it opened none, or on JACK none is connected): every
    // channel is silent.
    bool deviceTakesNoInput();

    // Message thread: "type · name · 48.0 kHz · 512 samples" or "No audio device".
    juce::String deviceStatusText();

    // Message thread: writes the device manager's state to its file.
    void saveDeviceSettings();
    static constexpr DataFolderFile deviceSettingsDataFile{"audio-device.xml", true};

    // Message thread: {"peak", "overruns", "peakMax", "driverXruns", "workers", "parallel"};
    // the peak is reset by reading it.
    juce::var loadStats();

    // Message thread: how the rack workers are scheduled against the audio
    // thread, as a one-line note ("" before the first callback or without
    // workers). Realtime refused is said with the reason.
    juce::String rackSchedulingNote() const;

    // Message thread: the longest callback so far, as a one-line note ("" before any).
    juce::String worstCallbackNote() const;

    // Any thread: the longest callback in seconds since the previous call
    // (reset by reading; the load readout's peak is read by the console's
    // own tick), and the count of callbacks over the block time so far. For
    // tools that time the engine step by step.
    double takeWorstCallbackSeconds() noexcept { return stepWorstSeconds.exchange (0.0); }
    int64_t getOverrunCount() const noexcept { return loadOverruns.load(); }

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
    // Any thread (JUCE lets a device report where it is): keeps the text for
    // takeDeviceStopReason and touches nothing else.
    void audioDeviceError (const juce::String& message) override;

    // Message thread: every device change while registered saves the settings.
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    juce::AudioDeviceManager& getDeviceManager() noexcept { return deviceManager; }
    bool isCallbackRegistered() const noexcept { return callbackRegistered; }

    // Message thread: the known plug-in list, guarded by its lock.
    juce::KnownPluginList& getKnownPlugins() noexcept { return pluginStore.getListLocked(); }
    juce::CriticalSection& getPluginListLock() noexcept { return pluginStore.getLock(); }
    KnownPluginStore& getPluginStore() noexcept { return pluginStore; }
    // Why "plugins.xml" could not be read at construction; empty when it was
    // read or is missing. Message thread.
    const juce::String& getPluginListError() const noexcept { return pluginListError; }

    //==============================================================================
    // Plug-in slots. Message thread; completions run on the message thread,
    // at once for a bad address or an unknown id, later after creation, and
    // never once the engine is gone.
    using PluginCompletion = std::function<void (juce::var)>;

    // {"ok", "name", "channel", "insert"} or an error text.
    void loadChannelPlugin (int channel, int slot, const juce::String& pluginId, PluginCompletion completion);
    // Master rack: {"ok", "name", "rack"} or an error text.
    void loadRackPlugin (int slot, const juce::String& pluginId, PluginCompletion completion);
    // Other strips by kind and index: {"ok", "name"} or an error text.
    void loadStripPlugin (const juce::String& kind, int index, int slot, const juce::String& pluginId, PluginCompletion completion);

    // Fits a new instance to the engine: main buses stereo where it accepts,
    // at most 2 inputs and 1 or 2 outputs, prepared at the engine's rate and
    // block size. False (not prepared) for any other layout.
    bool preparePluginInstance (juce::AudioPluginInstance& instance);

    // Exchanges an instance (or null) into a slot; the previous one is retired.
    void installInSlot (PluginSlot& slot, std::unique_ptr<juce::AudioPluginInstance> instance);

    // Retires an instance that a whole-strip staging exchanged out of its
    // slot; it dies in the timer once nothing else holds it.
    void retireInstance (std::shared_ptr<juce::AudioPluginInstance> instance);

    // Empties a slot and clears its bypass flag. False for a slot or strip
    // that does not exist.
    bool unloadPlugin (const juce::String& kind, int index, int slot);

    // A copy of a slot's instance (empty for none or a bad address). Holding
    // it keeps a replaced instance alive in the retired list.
    std::shared_ptr<juce::AudioPluginInstance> slotInstance (const juce::String& kind, int index, int slot);

    // Moves slot A's plug-in to slot B of the same strip, exchanging with
    // B's content; answers var (swapped) from the engine timer, or false at
    // once when refused.
    void swapRackSlots (const juce::String& kind, int index, int slotA, int slotB, PluginCompletion completion);

    // Destroys every retired instance nothing else holds; answers how many.
    int purgeRetiredInstances();

    // How often a slot got another instance or lost one (a load, remove,
    // move, paste or rack restore), so a caller can tell whether a rack
    // changed since it looked. Message thread.
    uint32_t slotChangeCount (const PluginSlot& slot) const;
    void countSlotChange (const PluginSlot& slot);
    // The changes of all slots together: whether any rack changed since.
    uint32_t slotChangeTotal() const;

    //==============================================================================
    // The known plug-in list. Any thread for the reads; the scan runs on the
    // console's scan thread.
    juce::var scannedPluginList() const;
    juce::String resolvePluginId (const juce::String& id) const;
    bool importPluginList (const juce::File& file);
    juce::var scanVst3Plugins (const std::atomic<bool>& cancel);
    juce::var scanVst3Plugins (const std::atomic<bool>& cancel, const Vst3ScanSettings& settings);
    juce::AudioPluginFormatManager& getFormatManager() noexcept { return formatManager; }
    std::weak_ptr<int> getAliveToken() const { return aliveToken; }

    MonitorStreamRing monitorRing;

    // The LAN recording sender and the PC playback capture, for the console's
    // pages. Message thread.
    LanAudioSender& getLanSender() noexcept { return lanSender; }
    PlaybackLoopbackCapture& getPlaybackCapture() noexcept { return playbackCapture; }

    std::atomic<bool> talkActive{false};
    std::atomic<int32_t> talkChannel{-1};
    std::atomic<float> talkGain{0.1f};
    std::atomic<bool> talkOutputs[numPorts];

private:
    // Message thread, audio off, no device open: opens a DEVICESETUP state
    // (the default devices for none) on the devices there are now, and keeps
    // it as the device manager's choice. A missing input side stays closed
    // while the output opens (the header says NO INPUT); the whole choice
    // opens again once the side is back. Missing outputs, or channels the
    // choice names that the device lacks, open nothing. Answers the "Audio"
    // alert's text, empty when open.
    juce::String openDeviceChoice (const juce::XmlElement* choice);
    juce::String deviceStateText() const;
    void stopAudio (AudioButtonState& state);

    // START's opening of a choice (DEVICESETUP, or null for the default
    // devices): the error, the choice then kept as unopened.
    juce::String openChoiceForStart (const juce::XmlElement* choice, const juce::String& choiceText);
    void registerWithDevice();
    void setDeviceStopReason (const juce::String& reason);
    void jackNews (const juce::String& failure) override;

    // A START waiting for the console's JACK client to open: the choice's text.
    std::optional<juce::String> startAwaitingClient;
    double awaitingSinceMs = 0.0;

    // When stopForSilence last stopped audio (ms counter), or 0.
    double silenceStopMs = 0.0;
    // High-resolution ticks of the callback's last start, or of the device's start.
    std::atomic<int64_t> lastCallbackTicks{0};

    float talkRampGain = 0.0f; // audio thread only
    bool callbackRegistered = false;
    juce::SpinLock deviceStopLock; // never taken on the audio thread
    juce::String deviceStopReason;
    juce::String ownDeviceState; // the device manager's state as the engine last left it

    // A pick on the device page until it is known whether it opened.
    struct DevicePick
    {
        juce::AudioDeviceManager::AudioDeviceSetup setup;
        juce::String type, stateBefore;
    };
    std::optional<DevicePick> pickAsked;
    void settleDevicePick();

    // The choice when the device manager's state does not hold it (a page
    // pick that did not open, a choice START AUDIO could not open), as
    // DEVICESETUP text: it stays the choice while that state stays as it was.
    juce::String unopenedChoice, stateUnderUnopened;
    bool unopenedTaken = false;
    void keepUnopenedChoice (const juce::String& choice, bool taken);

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
    std::atomic<double> loadWorstSeconds{0.0}, stepWorstSeconds{0.0};
    int notedFollowing = 0; // message thread: the worker scheduling last noted
    juce::AudioPluginFormatManager formatManager;
    KnownPluginStore pluginStore;
    juce::String pluginListError;
    std::shared_ptr<int> aliveToken;
    std::vector<std::shared_ptr<juce::AudioPluginInstance>> retiredInstances;
    // The sums of the stage being mixed, and every input's send gains of the
    // block, read once from the atomics. Audio thread only.
    MixSums sums{2 * (numBuses + numGroups + numFx) + 3, numPorts* numPatchSources};

    struct InputFeeds
    {
        float bus[numInputs][numBuses];
        float group[numInputs][numGroups];
        float fx[numInputs][numFx];
        float mono[numInputs];
        float master[numInputs];
        float leftPan[numInputs];
        float rightPan[numInputs];
    } inputFeeds{};

    // The strips of this block that nothing was summed into and whose rack
    // did not run: their buffers are not written and read as zeros.
    // Audio thread only.
    struct SilentStrips
    {
        bool bus[numBuses];
        bool group[numGroups];
        bool fx[numFx];
        bool matrix[numMatrices];
        bool mono;
    } silence{};

    // The output patch of the block: each output's patched rows in the order
    // of its sum, and each row's source channel. Audio thread only.
    static_assert (numPatchSources <= 256, "rows are kept in bytes");
    std::uint8_t patchedRows[numPorts][numPatchSources]{};
    const float* patchedSource[numPatchSources]{};

    juce::AudioBuffer<float> busBuffer, fxBuffer, fxPreBuffer, groupBuffer, matrixBuffer, directBuffer, recordBuffer, outputBuffer,
        monoRackBuffer, masterBuffer, monoBuffer, monitorBuffer;

    // Holds the samples of the mix buffers, the channel scratches and the PC
    // playback once prepared for a device.
    MixBufferArena mixArena;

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

    // One slot move in flight: published to the audio thread through
    // publishedSwap; whoever takes it performs it and sets done last.
    struct SlotSwapRequest
    {
        PluginSlot* slotA = nullptr;
        PluginSlot* slotB = nullptr;
        std::atomic<bool>* bypassA = nullptr;
        std::atomic<bool>* bypassB = nullptr;
        std::shared_ptr<juce::AudioPluginInstance> expectedA, expectedB;
        PluginCompletion completion;
        std::atomic<bool> done{false};
        bool swapped = false;
    };

    std::unique_ptr<SlotSwapRequest> pendingSwap;      // message thread
    std::map<const PluginSlot*, uint32_t> slotChanges; // message thread
    uint32_t slotChangesTotal = 0;                     // message thread
    std::atomic<SlotSwapRequest*> publishedSwap{nullptr};

    // The 8 slots and bypass flags of one strip.
    struct SlotRow
    {
        PluginSlot* slots = nullptr;
        std::atomic<bool>* bypass = nullptr;
    };

    SlotRow findSlotRow (const juce::String& kind, int index, bool masterIndexMustBeZero);
    void requestPluginLoad (PluginSlot& target, const juce::String& pluginId, bool stripTexts, PluginCompletion completion,
                            std::function<juce::var (const juce::String&)> answer);
    void completeSlotSwapFromTimer();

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
    // Answers how many racks ran; their positions are the first entries of
    // familyJobs. A strip marked silent (its buffer not written this block)
    // gives its rack silence.
    int processRackFamily (juce::AudioBuffer<float>& buffer, int count, int firstRack, int numSamples,
                           const bool* silent = nullptr) noexcept;
    void markRacksRan (bool* silent, int jobs) const noexcept;
    // Answers whether the rack ran.
    bool processMonoRack (int rack, juce::AudioBuffer<float>& buffer, int channel, int numSamples, bool silent = false) noexcept;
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
