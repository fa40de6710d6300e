/*
 * Finds the plug-in slots behind a strip and words the texts of its rack buttons. Both button
 * texts share slotContents and differ in the slot number and the text for an empty slot.
 */
#include "ui/widgets/StripSlots.h"

#include "engine/ConsoleAudioEngine.h"
#include "engine/PatchNumbering.h"
#include "ui/model/MixerModel.h"

namespace nativeUI
{

PluginSlot* slotsForStrip (ConsoleAudioEngine& engine, const StripState& strip, int stripId) noexcept
{
    if (stripId >= 0 && stripId < StripIds::numInputs)
        return engine.channelSlots[stripId];

    if (stripId == StripIds::master)
        return engine.masterSlots;

    const int rack = rackIndexForStrip (strip.kind, strip.index);
    // Racks are the last resort, after inputs and master. An index outside the engine's racks
    // gives nullptr, so callers must test the result before indexing it.
    return rack >= 0 && rack < ConsoleAudioEngine::numRacks ? engine.rackSlots[rack] : nullptr;
}

namespace
{
juce::String slotContents (const juce::AudioPluginInstance* instance, const juce::String& heldBack, const juce::String& empty)
{
    // A loaded plug-in wins over a held-back name, which shows only while instance is null.
    if (instance != nullptr)
        return instance->getName();

    return heldBack.isNotEmpty() ? heldBack + " (ditahan)" : empty;
}
} // namespace

juce::String consoleRackButtonText (int slot, const juce::AudioPluginInstance* instance, const juce::String& heldBack)
{
    // Slots count from 0 but are shown from 1.
    return juce::String (slot + 1) + "  " + slotContents (instance, heldBack, "+ ADD PLUGIN");
}

juce::String stripRackButtonText (const juce::AudioPluginInstance* instance, const juce::String& heldBack)
{
    return slotContents (instance, heldBack, "+");
}

} // namespace nativeUI
