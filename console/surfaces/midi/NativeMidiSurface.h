#pragma once

#include "MidiDeviceLayer.h"
#include "MidiFeedbackCache.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

// The console's connection to one MIDI control surface. The MIDI input
// thread only copies kept messages into a fixed ring under the lock and
// posts an update; the message thread drains the ring and hands the messages
// one at a time to the console's handler, outside the lock.
//
// handleIncomingMidiMessage: the device layer's MIDI input thread. Every
// other method: message thread.
class NativeMidiSurface final : public juce::MidiInputCallback, public juce::AsyncUpdater
{
public:
    static constexpr int ringSize = 256;
    // The input is forgotten when it has not been listed for this long.
    static constexpr double presenceIntervalMs = 2000.0;

    explicit NativeMidiSurface (MidiDeviceLayer& devices = MidiDeviceLayer::getSystemLayer());
    ~NativeMidiSurface() override;

    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;
    void handleAsyncUpdate() override;

    // Hands every queued message to the handler; with checkPresence, first
    // closes the ports when the input device has gone (at most every 2 s).
    void drainInput (bool checkPresence);

    // Closes both ports and empties the queue; the identifiers stay.
    void close();

    // Closes, stores the identifiers and opens them: the output when named,
    // then the input, started only when the output opened or generic mode
    // runs without an output identifier. False (and closed) otherwise.
    bool connect (const juce::String& newInputId, const juce::String& newOutputId, bool generic);

    void resetFeedbackCache() { feedback.reset(); }

    // Closes first: open ports belong to the layer they came from.
    void setDevices (MidiDeviceLayer& newDevices);
    MidiDeviceLayer& getDevices() noexcept { return *devices; }

    // Milliseconds of a monotonic clock, for the presence check; tests replace it.
    void setClock (std::function<double()> newClock) { clock = std::move (newClock); }

    bool isInputOpen() const noexcept { return input != nullptr; }
    bool isOutputOpen() const noexcept { return output != nullptr; }
    // Immediate send; nothing when no output is open.
    void send (const juce::MidiMessage& message);

    std::function<void (const juce::MidiMessage&)> handler;
    std::unique_ptr<MidiInputPort> input;
    std::unique_ptr<MidiOutputPort> output;
    juce::String inputId, outputId;
    std::array<bool, 9> touched{};
    MidiFeedbackCache feedback;
    std::uint64_t receivedCount = 0;
    juce::String lastDescription;
    int bankOffset = 0;
    double lastPresenceCheck = 0.0;

private:
    struct Entry
    {
        std::uint8_t bytes[3] = {};
        std::int32_t length = 0;
    };

    MidiDeviceLayer* devices;
    std::function<double()> clock;

    juce::CriticalSection lock;
    std::array<Entry, ringSize> ring{};
    int readIndex = 0;
    int writeIndex = 0;
    bool overflow = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NativeMidiSurface)
};
