#pragma once

#include "headamp/HeadAmpLease.h"
#include "headamp/HeadAmpOscBridge.h"
#include "midi/MidiDeviceLayer.h"

#include <array>
#include <atomic>
#include <memory>
#include <utility>

// The console's single head-amp object: networked consoles through the OSC
// base, MIDI stage boxes (DL16, DL32 as 48 inputs, DL32 on USB 17-48, and the
// S16 + DL32 cascade on two ports, where this unit owns the second), and the
// lease that hands writing to a second PC. Every head-amp write in the
// program goes through setHeadAmp.
//
// Message thread for everything except handleIncomingMidiMessage, which runs
// on the MIDI input thread and only stores atomics.
class NativeHeadAmp final : public HeadAmpOscBridge, public juce::MidiInputCallback
{
public:
    static constexpr const char* dual = "s16-dl32-dual-midi";

    explicit NativeHeadAmp (MidiDeviceLayer& midiDevices = MidiDeviceLayer::getSystemLayer());
    ~NativeHeadAmp() override;

    // Stage-box protocols open the MIDI output whose identifier is host;
    // anything else configures the OSC link. Refused while the lease is active.
    bool configure (const juce::String& protocol, const juce::String& host, const juce::String& bank) override;

    // S16 on inputs 1-16 and a DL32 on 17-48, each on its own MIDI ports.
    bool configureDual (const juce::String& s16Output, const juce::String& s16Input, const juce::String& dl32Output,
                        const juce::String& dl32Input);

    // Opens (or with an empty id closes) this unit's reply input.
    bool openMidiInput (const juce::String& inputId);

    // The one write path: lease rule, cascade, MIDI or OSC.
    bool setHeadAmp (int input, float gainDb, bool phantomOn, bool sendGain, bool sendPhantom) override;

    juce::String target (int input) override;
    bool hasInput (int input);
    bool isMidiStagebox() const;

    juce::var status() override;
    juce::var getConfig();
    bool restoreConfig (const juce::var& config);

    // Forgets every value reported by the units.
    void clearPending();

    // The gain step (0..19) and phantom state (0/1) last reported for a
    // physical input, each -1 when nothing new arrived; taking clears them.
    std::pair<int, int> takePendingRx (int input);

    // Refused while a stage-box protocol is active.
    bool testWing (int input) override;
    void queryUsbRouting (int usbIndex) override;

    // MIDI input thread: stage-box reports. No lock, no allocation.
    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;

    // The devices this object opens its ports from; pages list them here.
    MidiDeviceLayer& getMidiDevices() noexcept { return *midi; }
    // Where later configures open their ports (tests run the console on
    // virtual devices); ports already open stay as they are.
    void setMidiDevices (MidiDeviceLayer& devices) noexcept { midi = &devices; }

    HeadAmpLease& getLease() noexcept { return lease; }
    NativeHeadAmp* getCascade() noexcept { return cascade.get(); }
    const juce::String& getMidiProtocol() const noexcept { return midiProtocol; }
    const juce::String& getReplyInputId() const noexcept { return replyInputId; }
    bool hasOutput() const noexcept { return midiOutput != nullptr; }
    bool hasReplyInput() const noexcept { return replyInput != nullptr; }

private:
    static bool isStageboxProtocol (const juce::String& protocol);
    void closeReplyInput();
    void clearOwnPending();
    juce::String stageboxLabel (int input) const;
    bool writeStagebox (int input, float gainDb, bool phantomOn, bool sendGain, bool sendPhantom);

    MidiDeviceLayer* midi;
    std::unique_ptr<NativeHeadAmp> cascade;
    std::unique_ptr<MidiOutputPort> midiOutput;
    juce::String midiProtocol;
    juce::String midiHost;
    double lastOutputCheck = 0;
    std::unique_ptr<MidiInputPort> replyInput;
    juce::String replyInputId;
    std::array<std::atomic<int>, numInputs> pendingGain;
    std::array<std::atomic<int>, numInputs> pendingPhantom;
    std::atomic<int> unitMode{0};
    HeadAmpLease lease;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NativeHeadAmp)
};
