/*
 * Turns the live console into the document that SessionApply reads back, and looks after the saved
 * records of plug-ins that could not be brought back. captureSession walks the model and, when
 * asked, adds the engine's rack records. putBackHeldSlots then replaces empty records with the
 * held ones from the model's heldBackSlots. A held record counts only while its slot's change
 * count equals the one noted when it was held, so stale records stay in the list but are passed
 * over.
 */
#include "SessionCapture.h"

#include "engine/ConsoleAudioEngine.h"
#include "engine/RackSlotRecords.h"
#include "session/SessionJson.h"
#include "surfaces/headamp/NativeHeadAmp.h"
#include "ui/console/Console.h"

#include <algorithm>

namespace SessionCapture
{

namespace
{
using namespace nativeUI::StripIds;

template <typename Container, typename Convert> juce::var arrayOf (const Container& values, Convert convert)
{
    juce::Array<juce::var> list;

    for (const auto& value : values)
        list.add (convert (value));

    return list;
}

juce::var boolArray (const auto& flags)
{
    return arrayOf (flags, [] (bool b) { return juce::var (b); });
}

juce::var captureChannel (const nativeUI::MixerModel& m, int id)
{
    const auto& s = m.strips[(size_t)id];
    juce::Array<juce::var> sends;
    // Only the sends this kind of strip has are written; a kind without targets gets an empty
    // array.
    const int numSends = (int)nativeUI::sendTargetsForKind (kindOf (id)).size();

    for (int t = 0; t < numSends; ++t)
    {
        const auto& send = m.sends[(size_t)id][(size_t)t];
        sends.add (makeObject ({{"db", (double)send.db}, {"on", send.on}, {"pre", send.pre}}));
    }

    return makeObject ({{"name", s.name},
                        {"nameColour", s.nameColour},
                        {"fader", (double)s.fader},
                        {"pan", (double)s.pan},
                        {"mute", s.mute},
                        {"input", s.input},
                        {"trim", (double)s.trim},
                        {"delay", (double)s.delay},
                        {"polarity", s.polarity},
                        {"stereo", s.stereo},
                        {"bypass", boolArray (s.bypass)},
                        {"sends", sends}});
}

bool isEmptyRecord (const juce::var& record)
{
    return record["id"].toString().isEmpty();
}

// A slot the engine cannot find answers 0, both when a record is held back and when it is checked,
// so it counts as unchanged.
juce::uint32 slotChangeCount (ConsoleAudioEngine& engine, const juce::String& kind, int index, int slot)
{
    const auto* p = RackSlotRecords::findSlot (engine, kind, index, slot);
    return p != nullptr ? engine.slotChangeCount (*p) : 0;
}

// Nobody changed the slot since it was held back.
bool isStillHeld (ConsoleAudioEngine& engine, const nativeUI::MixerModel::HeldBackSlot& held)
{
    return slotChangeCount (engine, held.kind, held.index, held.slot) == held.changes;
}

void putBackHeldSlots (nativeUI::Console& console, juce::var& plugins)
{
    auto* live = plugins.getArray();
    auto& engine = console.getEngine();

    if (live == nullptr)
        return;

    for (const auto& held : console.model().heldBackSlots)
    {
        if (!isStillHeld (engine, held))
            continue;

        // The record must also be empty: a plug-in that is live in the slot wins over the held
        // record. The deep copy keeps later edits of the document away from the held one.
        for (auto& record : *live)
            if (record["kind"].toString() == held.kind && (int)record["index"] == held.index && (int)record["slot"] == held.slot &&
                isEmptyRecord (record))
                record = SessionJson::deepCopy (held.record);
    }
}

juce::var captureDca (const nativeUI::DcaState& d)
{
    return makeObject (
        {{"name", d.name}, {"nameColour", d.colour}, {"fader", (double)d.fader}, {"mute", d.mute}, {"members", boolArray (d.members)}});
}
} // namespace

// The returned var shares ownership of the new object by reference count, so nobody deletes it by
// hand. A key given twice keeps its last value.
juce::var makeObject (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    auto* object = new juce::DynamicObject();

    for (const auto& [key, value] : properties)
        object->setProperty (key, value);

    return juce::var (object);
}

juce::var captureHeadAmpPreset (nativeUI::Console& console)
{
    const auto& m = console.model();
    juce::Array<juce::var> preset;

    for (int i = 0; i < numInputs; ++i)
    {
        const int input = m.strips[(size_t)i].input;
        const auto target =
            (m.headAmp != nullptr && juce::isPositiveAndBelow (input, numInputs)) ? m.headAmp->target (input) : juce::String();
        // Gain and phantom read-backs belong to the target they were read from. If the strip's
        // input now leads to another target, or to none, gainKnown is written false and phantom
        // -1, while the gain goes out regardless.
        const bool same = target.isNotEmpty() && m.headAmpTarget[(size_t)i] == target;

        preset.add (makeObject ({{"target", target},
                                 {"gainKnown", same && m.headAmpGainKnown[(size_t)i]},
                                 {"gain", (double)m.headAmpGain[(size_t)i]},
                                 {"phantom", same ? m.headAmpPhantom[(size_t)i] : -1}}));
    }

    return preset;
}

juce::var captureSession (nativeUI::Console& console, bool withPlugins)
{
    const auto& m = console.model();
    auto& engine = console.getEngine();
    auto* doc = new juce::DynamicObject();
    juce::var result (doc);

    doc->setProperty ("format", "VELK-KORVAN-NATIVE");
    doc->setProperty ("version", 1);

    // The user's choice, whatever of it runs now (a side its server lacks) or
    // whether it runs at all.
    if (const auto& choice = console.deviceChoice(); choice.isNotEmpty())
        doc->setProperty ("audioDeviceXml", choice);

    // Without a head amp this is an empty object, which applySessionState skips because it has no
    // host.
    doc->setProperty ("headAmpConfig", m.headAmp != nullptr ? m.headAmp->getConfig() : juce::var (new juce::DynamicObject()));
    doc->setProperty ("haPreset", captureHeadAmpPreset (console));
    doc->setProperty ("stereoControlLinks", boolArray (m.stereoLinks));
    doc->setProperty ("haGainRequests", arrayOf (m.headAmpGain, [] (float g) { return juce::var ((double)g); }));

    juce::Array<juce::var> channels;

    // Strip id order is part of the format: applySessionState finds each strip by its position.
    for (int id = 0; id < numStrips; ++id)
        channels.add (captureChannel (m, id));

    doc->setProperty ("dcas", arrayOf (m.dcas, captureDca));
    doc->setProperty ("channels", channels);
    doc->setProperty ("outputs", arrayOf (m.outputAssignment, [] (int v) { return juce::var (v); }));
    doc->setProperty ("phonesL", m.phonesLeft);
    doc->setProperty ("phonesR", m.phonesRight);
    doc->setProperty ("phonesOn", m.phonesOn);
    doc->setProperty ("customPages",
                      arrayOf (m.customPages, [] (const auto& page) { return arrayOf (page, [] (int v) { return juce::var (v); }); }));
    doc->setProperty ("userKeys", arrayOf (m.userKeys, [] (int v) { return juce::var (v); }));
    doc->setProperty ("bpm", m.tempo);

    // Without plug-ins the key is left out altogether, rather than written as an empty list.
    if (withPlugins)
    {
        auto plugins = RackSlotRecords::captureRackStates (engine, -1, {}, 0);
        putBackHeldSlots (console, plugins);
        doc->setProperty ("plugins", plugins);
    }

    return result;
}

void holdBackSlots (nativeUI::Console& console, const juce::var& records)
{
    auto& held = console.model().heldBackSlots;
    held.clear();

    if (const auto* list = records.getArray())
    {
        for (const auto& record : *list)
        {
            if (isEmptyRecord (record))
                continue;

            const auto kind = record["kind"].toString();
            const int index = (int)record["index"];
            const int slot = (int)record["slot"];
            // The copy cuts the tie to the caller's list. If the count read here is 5, the record
            // stands for as long as the engine still answers 5.
            held.push_back ({kind, index, slot, SessionJson::deepCopy (record), slotChangeCount (console.getEngine(), kind, index, slot)});
        }
    }
}

// Answers the held object itself, not a copy: changing it would change what later captures write.
juce::var heldBackRecord (nativeUI::Console& console, const juce::String& kind, int index, int slot)
{
    for (const auto& held : console.model().heldBackSlots)
        if (held.kind == kind && held.index == index && held.slot == slot && isStillHeld (console.getEngine(), held))
            return held.record;

    return {};
}

juce::Array<juce::var> heldBackRecords (nativeUI::Console& console)
{
    juce::Array<juce::var> records;

    for (const auto& held : console.model().heldBackSlots)
        if (isStillHeld (console.getEngine(), held))
            records.add (held.record);

    return records;
}

void copyHeldBackSlots (nativeUI::Console& console, const juce::Array<juce::var>& sourceRecords, int targetChannel)
{
    auto& held = console.model().heldBackSlots;
    const auto isTarget = [targetChannel] (const auto& h) { return h.kind == "channel" && h.index == targetChannel; };

    // The copy replaced all 8 of the target's slots: none of its own records stands.
    held.erase (std::remove_if (held.begin(), held.end(), isTarget), held.end());

    // In rack order (channels first, by number), as a capture lists them.
    const auto after =
        std::find_if (held.begin(), held.end(), [targetChannel] (const auto& h) { return h.kind != "channel" || h.index > targetChannel; });
    // A position instead of an iterator, because inserting can invalidate iterators. With records
    // held for channels 1, 1 and 4 and target 2, it starts at 2, and each new record lands before
    // channel 4.
    auto at = (size_t)std::distance (held.begin(), after);

    for (int slot = 0; slot < sourceRecords.size() && slot < numSlots; ++slot)
    {
        auto record = SessionJson::deepCopy (sourceRecords[slot]);

        // A void entry, a source slot with nothing held, has no object and is skipped, while slot
        // still counts on.
        if (auto* object = record.getDynamicObject())
        {
            // The record has to name its new channel, or a capture would write the source's number
            // into the target's slot; hence the deep copy above.
            object->setProperty ("index", targetChannel);
            held.insert (held.begin() + (std::ptrdiff_t)at++,
                         {"channel", targetChannel, slot, record, slotChangeCount (console.getEngine(), "channel", targetChannel, slot)});
        }
    }
}

// Builds new outer objects with just these two keys, while "data" stays shared with the bank, so
// changing it through the result changes the bank's scene.
juce::var captureSceneBank (const nativeUI::Console& console)
{
    juce::Array<juce::var> bank;

    for (const auto& scene : console.model().sceneBank)
        bank.add (makeObject ({{"name", scene["name"]}, {"data", scene["data"]}}));

    return bank;
}

} // namespace SessionCapture
