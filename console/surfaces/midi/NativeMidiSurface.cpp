#include "NativeMidiSurface.h"

#include <utility>

namespace
{
// Controllers, notes (note-on velocity 0 included) and pitch wheel: the
// kinds the dispatch reads. SysEx, program change, aftertouch, channel
// pressure and system messages never enter the ring.
bool keptKind (const juce::uint8* data, int size)
{
    if (size < 1 || size > 3)
        return false;

    const int status = data[0] & 0xf0;
    return status == 0xb0 || status == 0x90 || status == 0x80 || status == 0xe0;
}
} // namespace

NativeMidiSurface::NativeMidiSurface (MidiDeviceLayer& layer)
    : devices (&layer), clock ([] { return juce::Time::getMillisecondCounterHiRes(); })
{
    resetFeedbackCache();
}

NativeMidiSurface::~NativeMidiSurface()
{
    close();
}

void NativeMidiSurface::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    // MIDI input thread: no allocation, no wait for the message thread.
    const auto* data = message.getRawData();
    const int size = message.getRawDataSize();

    if (!keptKind (data, size))
        return;

    const juce::ScopedLock sl (lock);
    const int next = (writeIndex + 1) % ringSize;

    if (next == readIndex)
    {
        overflow = true;
        return;
    }

    auto& entry = ring[(size_t)writeIndex];

    for (int i = 0; i < size; ++i)
        entry.bytes[i] = data[i];

    entry.length = size;
    writeIndex = next;
    triggerAsyncUpdate();
}

void NativeMidiSurface::handleAsyncUpdate()
{
    drainInput (false);
}

void NativeMidiSurface::drainInput (bool checkPresence)
{
    if (checkPresence && input != nullptr)
    {
        const double now = clock();

        if (now - lastPresenceCheck > presenceIntervalMs)
        {
            lastPresenceCheck = now;

            if (!MidiDeviceLayer::containsIdentifier (devices->getInputs(), inputId))
            {
                close();
                return;
            }
        }
    }

    std::array<Entry, ringSize> taken;
    int count = 0;
    bool overflowed = false;

    {
        const juce::ScopedLock sl (lock);
        overflowed = std::exchange (overflow, false);

        while (readIndex != writeIndex)
        {
            taken[(size_t)count++] = ring[(size_t)readIndex];
            readIndex = (readIndex + 1) % ringSize;
        }
    }

    // A full ring lost messages: the surface and the console no longer agree,
    // so the surface is dropped until the engineer connects again.
    if (overflowed)
    {
        close();
        return;
    }

    for (int i = 0; i < count; ++i)
    {
        const auto& entry = taken[(size_t)i];
        const juce::MidiMessage message (entry.bytes, (int)entry.length, 0.0);
        ++receivedCount;
        lastDescription = message.getDescription();

        if (handler)
            handler (message);
    }
}

void NativeMidiSurface::close()
{
    // The input goes first, so no producer is left when the ring is reset.
    if (input != nullptr)
    {
        input->stop();
        input.reset();
    }

    cancelPendingUpdate();
    output.reset();
    touched.fill (false);

    const juce::ScopedLock sl (lock);
    readIndex = writeIndex = 0;
    overflow = false;
    resetFeedbackCache();
}

bool NativeMidiSurface::connect (const juce::String& newInputId, const juce::String& newOutputId, bool generic)
{
    close();
    inputId = newInputId;
    outputId = newOutputId;

    if (outputId.isNotEmpty())
        output = devices->openOutput (outputId);

    input = devices->openInput (inputId, *this);

    if (input != nullptr && (output != nullptr || (generic && outputId.isEmpty())))
    {
        input->start();
        return true;
    }

    close();
    return false;
}

void NativeMidiSurface::setDevices (MidiDeviceLayer& newDevices)
{
    close();
    devices = &newDevices;
}

void NativeMidiSurface::send (const juce::MidiMessage& message)
{
    if (output != nullptr)
        output->sendMessageNow (message);
}
