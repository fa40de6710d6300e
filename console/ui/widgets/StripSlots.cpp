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
    return rack >= 0 && rack < ConsoleAudioEngine::numRacks ? engine.rackSlots[rack] : nullptr;
}

juce::String consoleRackButtonText (int slot, const juce::AudioPluginInstance* instance)
{
    return juce::String (slot + 1) + "  " + (instance != nullptr ? instance->getName() : juce::String ("+ ADD PLUGIN"));
}

} // namespace nativeUI
