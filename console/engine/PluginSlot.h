#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

// One insert slot. The audio thread takes the instance with an atomic load, so
// an instance stays alive for the pass that processes it; the message thread
// installs and removes instances with atomic exchanges.
//
// An atomic shared-pointer load takes a spin lock and two locked instructions
// even for an empty slot, and the callback asks every slot of every strip each
// block. A slot that never held an instance answers null from one plain flag:
// the flag is raised before an instance is first stored, so a load that sees
// it down happened before that store, as an empty load would have.
class PluginSlot final
{
public:
    using Instance = std::shared_ptr<juce::AudioPluginInstance>;

    PluginSlot() = default;
    PluginSlot (const PluginSlot&) = delete;
    PluginSlot& operator= (const PluginSlot&) = delete;

    Instance load() const noexcept { return everHeld.load() ? instance.load() : Instance(); }

    void store (Instance next) noexcept
    {
        markHeld (next);
        instance.store (std::move (next));
    }

    Instance exchange (Instance next) noexcept
    {
        markHeld (next);
        return instance.exchange (std::move (next));
    }

    PluginSlot& operator= (Instance next) noexcept
    {
        store (std::move (next));
        return *this;
    }

private:
    void markHeld (const Instance& next) noexcept
    {
        if (next != nullptr && !everHeld.load())
            everHeld.store (true);
    }

    std::atomic<bool> everHeld{false};
    std::atomic<Instance> instance;
};
