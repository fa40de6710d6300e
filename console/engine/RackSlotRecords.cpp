/*
 * Turns slot addresses into engine slots and back into records that can be stored and staged
 * again. findSlot is the one place an address is checked; slotInstance loads from the slot it
 * finds, and the capture functions build their records through slotInstance. applyPluginParameters
 * goes the other way, writing saved values into an instance. The lookups below it take a stored id
 * through findPluginDescription to an entry of the known plug-in list, which is walked under the
 * plug-in list lock.
 */
#include "RackSlotRecords.h"

#include "ConsoleAudioEngine.h"
#include "PatchNumbering.h"

namespace RackSlotRecords
{

namespace
{
juce::var captureSlot (ConsoleAudioEngine& engine, const juce::String& kind, int index, int slot)
{
    auto* record = new juce::DynamicObject();
    // The var takes shared ownership of the record at once, so it is released on every way out.
    juce::var result (record);
    record->setProperty ("kind", kind);
    record->setProperty ("index", index);
    record->setProperty ("slot", slot);

    // One load serves the whole capture: the shared pointer keeps this instance alive even if the
    // slot is exchanged meanwhile.
    if (auto instance = slotInstance (engine, kind, index, slot))
    {
        record->setProperty ("id", instance->getPluginDescription().createIdentifierString());

        juce::MemoryBlock state;
        juce::Array<juce::var> parameters;

        {
            // The audio thread processes this plug-in under the same lock.
            const juce::ScopedLock lock (instance->getCallbackLock());
            instance->getStateInformation (state);

            for (auto* parameter : instance->getParameters())
                parameters.add ((double)parameter->getValue());
        }

        // Encoded after the lock is released, so the audio thread does not wait for the text. This
        // is JUCE's own encoding, a byte count, a dot and then the data, not standard Base64.
        record->setProperty ("state", state.toBase64Encoding());
        record->setProperty ("parameters", parameters);
    }

    // An empty slot or a bad address leaves only kind, index and slot. RackStaging reads a record
    // without an id as an order to empty that slot.
    return result;
}

// Adds 8 records whatever the address, so a strip that does not exist looks the same as one with
// eight empty slots.
void captureStrip (ConsoleAudioEngine& engine, juce::Array<juce::var>& records, const juce::String& kind, int index)
{
    for (int slot = 0; slot < 8; ++slot)
        records.add (captureSlot (engine, kind, index, slot));
}
} // namespace

PluginSlot* findSlot (ConsoleAudioEngine& engine, const juce::String& kind, int index, int slot)
{
    // Checked first because the slot number indexes all three arrays below.
    if (!juce::isPositiveAndBelow (slot, ConsoleAudioEngine::numSlots))
        return nullptr;

    if (kind == "channel")
        return juce::isPositiveAndBelow (index, ConsoleAudioEngine::numInputs) ? &engine.channelSlots[index][slot] : nullptr;

    // There is one master strip, so every index but 0 is refused.
    if (kind == "master")
        return index == 0 ? &engine.masterSlots[slot] : nullptr;

    // The remaining kinds share one array of racks; a negative rack number means the kind and
    // index name none.
    const int rack = rackIndexForStrip (kind, index);
    return rack >= 0 ? &engine.rackSlots[rack][slot] : nullptr;
}

std::shared_ptr<juce::AudioPluginInstance> slotInstance (ConsoleAudioEngine& engine, const juce::String& kind, int index, int slot)
{
    if (auto* s = findSlot (engine, kind, index, slot))
        return s->load();

    return {};
}

juce::var captureRackStates (ConsoleAudioEngine& engine, int channel, const juce::String& kind, int index)
{
    juce::Array<juce::var> records;

    // A kind wins over the channel: with both given, the channel is ignored.
    if (kind.isNotEmpty())
    {
        captureStrip (engine, records, kind, index);
    }
    else if (juce::isPositiveAndBelow (channel, ConsoleAudioEngine::numInputs))
    {
        captureStrip (engine, records, "channel", channel);
    }
    else
    {
        for (int i = 0; i < ConsoleAudioEngine::numInputs; ++i)
            captureStrip (engine, records, "channel", i);

        // numGroups bounds the fx strips as well as the groups.
        for (int i = 0; i < ConsoleAudioEngine::numGroups; ++i)
        {
            captureStrip (engine, records, "group", i);
            captureStrip (engine, records, "fx", i);
        }

        for (int i = 0; i < ConsoleAudioEngine::numBuses; ++i)
            captureStrip (engine, records, "bus", i);

        for (int i = 0; i < ConsoleAudioEngine::numMatrices; ++i)
            captureStrip (engine, records, "matrix", i);

        captureStrip (engine, records, "master", 0);
        captureStrip (engine, records, "mono", 0);
        captureStrip (engine, records, "monitor", 0);
    }

    return records;
}

void applyPluginParameters (juce::AudioPluginInstance& instance, const juce::var& record)
{
    const auto* values = record["parameters"].getArray();

    // A record without a parameter list leaves the instance as it is.
    if (values == nullptr)
        return;

    const auto& parameters = instance.getParameters();

    // Values are matched by position. With 5 stored values and 7 parameters, the last two keep
    // their current values.
    for (int i = 0; i < juce::jmin (parameters.size(), values->size()); ++i)
    {
        const auto& v = (*values)[i];

        // A var holding text or a bool would also convert to a number, so the type is tested
        // first. A skipped entry still uses up its position, which keeps the later ones aligned.
        if (!(v.isInt() || v.isInt64() || v.isDouble()))
            continue;

        const auto value = (double)v;
        auto* parameter = parameters[i];

        // The finite test is needed because NaN passes both range comparisons. A stored 0.5
        // against a current 0.5000001 differs by less than 1.0e-6 and sends no notification.
        if (!parameter->isAutomatable() || parameter->isMetaParameter() || !std::isfinite (value) || value < 0.0 || value > 1.0 ||
            std::abs ((double)parameter->getValue() - value) < 1.0e-6)
            continue;

        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost ((float)value);
        parameter->endChangeGesture();
    }
}

// Answers identifier text, not a description; findKnownPlugin goes on from it to the description.
juce::String findPluginDescription (ConsoleAudioEngine& engine, const juce::String& id)
{
    return engine.resolvePluginId (id);
}

std::optional<juce::PluginDescription> findKnownPlugin (ConsoleAudioEngine& engine, const juce::String& id)
{
    const auto resolved = findPluginDescription (engine, id);
    const juce::ScopedLock lock (engine.getPluginListLock());

    // The match is returned as a copy, so the caller can use it after the lock is released.
    for (const auto& type : engine.getKnownPlugins().getTypes())
        if (type.matchesIdentifierString (resolved))
            return type;

    return std::nullopt;
}

juce::var scannedPluginList (ConsoleAudioEngine& engine)
{
    juce::Array<juce::var> list;
    const juce::ScopedLock lock (engine.getPluginListLock());

    for (const auto& type : engine.getKnownPlugins().getTypes())
    {
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("name", type.name);
        entry->setProperty ("manufacturer", type.manufacturerName);
        entry->setProperty ("id", type.createIdentifierString());
        entry->setProperty ("loadable", true);
        list.add (juce::var (entry));
    }

    return list;
}

bool isKnownPlugin (ConsoleAudioEngine& engine, const juce::String& id)
{
    return engine.getPluginStore().makeResolver().isKnown (id);
}

} // namespace RackSlotRecords
