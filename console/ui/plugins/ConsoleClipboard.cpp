// The rack clipboard: COPY / PASTE of a channel, a rack with its sends, one
// plug-in and one preset, and the copy of a rack to its linked stereo
// partner. Every clipboard is a JSON deep copy; every paste stages new
// instances and installs them together, so a failure changes no slot.
// Message thread; staging answers arrive on it too.

#include "ui/console/Console.h"

#include "engine/ConsoleAudioEngine.h"
#include "engine/RackSlotRecords.h"
#include "engine/RackStaging.h"
#include "engine/StereoParameterLinks.h"
#include "session/SessionCapture.h"
#include "ui/text/Dialogs.h"
#include "ui/plugins/JogControls.h"

namespace nativeUI
{

namespace
{
constexpr const char* waitForJobs = "Tunggu scan/load selesai sebelum copy/paste.";

// Links are stored once per pair, so strips 4 and 5 both read entry 2. The range test must come
// first: strips past the inputs have no entry, and their id would index outside the array.
bool isLinkedInput (const MixerModel& m, int stripId)
{
    return juce::isPositiveAndBelow (stripId, StripIds::numInputs) && m.stereoLinks[(size_t)(stripId / 2)];
}

// The answer comes through a callback, and only result 1 (YES) runs onYes. Callers therefore
// capture the strip and slot they asked about, hold the console by SafePointer and test the busy
// flags again inside onYes.
void ask (const juce::String& title, const juce::String& message, std::function<void()> onYes)
{
    Dialogs::show ({juce::MessageBoxIconType::QuestionIcon, title, message, {"YES", "NO"}},
                   [onYes] (int result)
                   {
                       if (result == 1)
                           onYes();
                   });
}

// Records of a clipboard re-addressed to a strip; slots kept unless given.
juce::var readdressed (const juce::var& records, const StripState& target, int slot = -1)
{
    juce::Array<juce::var> out;

    if (auto* list = records.getArray())
    {
        for (const auto& r : *list)
        {
            // A juce::var holding an object shares it when copied, so setting the address on r
            // itself would rewrite the clipboard and spoil the next paste.
            auto copy = RackClipboards::deepCopy (r);

            if (auto* object = copy.getDynamicObject())
            {
                object->setProperty ("kind", target.kind);
                object->setProperty ("index", target.index);

                if (slot >= 0)
                    object->setProperty ("slot", slot);
            }

            out.add (copy);
        }
    }

    // Input that is not an array gives an empty list, and a record that is not an object passes
    // through without a new address.
    return out;
}
} // namespace

juce::var RackClipboards::deepCopy (const juce::var& tree)
{
    // Writing to JSON text and parsing it back gives objects that share nothing with the source,
    // which a plain var copy would not. The 15 is the limit on decimal places, so fractions keep
    // close to double precision.
    return juce::JSON::parse (juce::JSON::toString (tree, false, 15));
}

// Writes the flag to the model and to the engine, so that what the console shows and what the
// engine uses stay the same. Neither index is checked here: stripId and slot must both be valid.
void Console::storeSlotBypass (int stripId, int slot, bool on)
{
    auto& record = model().strips[(size_t)stripId];
    record.bypass[(size_t)slot] = on;

    // Inputs and the master keep theirs in the mix state, the rest in the racks.
    if (stripId < StripIds::numInputs)
        engine->mixState.channelSlotBypass[stripId][slot].exchange (on);
    else if (stripId == StripIds::master)
        engine->mixState.masterSlotBypass[slot].exchange (on);
    else
        engine->setRackSlotBypass (record.kind, record.index, slot, on);
}

void Console::setConsolesEnabled (bool enabled)
{
    // A view with a host pairs with that host, and a console without one pairs with its second
    // console, which may be null. Either side can thus call this and reach both.
    for (auto* console : {this, host != nullptr ? host : secondConsole})
        if (console != nullptr)
            console->setEnabled (enabled);
}

juce::var Console::captureStripRack (int stripId)
{
    const auto& record = model().strips[(size_t)stripId];
    // Here -1 stands in for the channel and the strip is addressed by kind and index;
    // partnerRackStates does the reverse. Callers index the result by slot and take an empty "id"
    // to mean an empty slot.
    return RackClipboards::deepCopy (RackSlotRecords::captureRackStates (*engine, -1, record.kind, record.index));
}

// Captures the rack of one channel but addresses it to the other half of its pair. Flipping the
// lowest bit gives the partner both ways: 6 becomes 7, and 7 becomes 6. Only the index changes, so
// each record keeps its slot.
juce::var Console::partnerRackStates (int channel)
{
    auto records = RackSlotRecords::captureRackStates (*engine, channel, {}, 0);

    if (auto* list = records.getArray())
        for (auto& r : *list)
            if (auto* object = r.getDynamicObject())
                object->setProperty ("index", channel ^ 1);

    return records;
}

// Tells the user why nothing happens, where the plug-in copy and paste test the same flags and
// return silently. Paste calls it twice, before the question and after the answer, as a job may
// start in between.
bool Console::clipboardReady()
{
    if (!model().rackBusy && !model().scanBusy)
        return true;

    showSessionAlert (waitForJobs);
    return false;
}

void Console::copyChannel()
{
    if (!clipboardReady())
        return;

    auto& m = model();
    const int s = m.selectedStrip;
    auto* channel = new juce::DynamicObject();
    // The whole session is captured to obtain this one strip's entry, which a channel paste later
    // hands to applyStripSettings.
    channel->setProperty ("controls", SessionCapture::captureSession (*this, false)["channels"][s]);
    channel->setProperty ("rack", captureStripRack (s));
    // Wrapping the raw object in a var gives it an owner that frees it; the clipboard itself keeps
    // only the deep copy.
    m.clipboards.channel = RackClipboards::deepCopy (juce::var (channel));
    // The kind is kept so that pasteClipboard can refuse, say, a bus copy on an input.
    m.clipboards.channelKind = m.strips[(size_t)s].kind;
    setStatus ("Channel tersalin: " + m.strips[(size_t)s].name);
}

void Console::copyPreset()
{
    if (!clipboardReady())
        return;

    auto& m = model();
    const auto record = captureStripRack (m.selectedStrip)[m.selectedSlot];

    if (record["id"].toString().isEmpty())
    {
        showSessionAlert ("Slot kosong tidak memiliki preset.");
        return;
    }

    m.clipboards.preset = record;
    // The preset's bypass is held beside the record, while copyPlugin writes its own into the
    // record as "copiedBypass".
    m.clipboards.presetBypass = m.strips[(size_t)m.selectedStrip].bypass[(size_t)m.selectedSlot];
    setStatus ("Preset slot " + juce::String (m.selectedSlot + 1) + " tersalin");
}

void Console::copyPlugin()
{
    auto& m = model();

    if (m.rackBusy || m.scanBusy)
        return;

    const int slot = m.selectedSlot;
    // JUCE requires an array index to be in range, so the slot is tested before the lookup. A slot
    // out of range gives a void var, whose "id" reads as empty and leads into the empty-slot
    // branch below.
    const auto record = juce::isPositiveAndBelow (slot, StripIds::numSlots) ? captureStripRack (m.selectedStrip)[slot] : juce::var();

    if (record["id"].toString().isEmpty())
    {
        const int strip = m.selectedStrip;
        // The status is passed as a function, not a text, so its answer depends on the slot's
        // state when it is called. Strip and slot are captured to keep it about the slot that was
        // tried, even if the selection moves.
        setRackStatus (
            [this, strip, slot]
            {
                const auto& r = model().strips[(size_t)strip];

                // Once the slot holds an instance the message no longer applies, and the empty
                // string says so.
                if (engine->slotInstance (r.kind, r.index, slot) != nullptr)
                    return juce::String();

                // A held-back slot has no instance either, so its own explanation goes ahead of
                // the general prompt.
                const auto held = heldBackStatus (strip, slot);
                return held.isNotEmpty() ? held : juce::String ("Slot kosong: pilih plugin yang akan disalin.");
            });
        return;
    }

    // The record is already this function's own deep copy, so adding the property touches nothing
    // else. applyPluginCopy reads it back for each strip it fills.
    if (auto* object = record.getDynamicObject())
        object->setProperty ("copiedBypass", m.strips[(size_t)m.selectedStrip].bypass[(size_t)slot]);

    m.clipboards.plugin = record;
    setStatus ("Plugin + parameter tersalin dari slot " + juce::String (slot + 1));
}

// Fills three clipboards that pasteRackState uses together: the slot records, their bypass flags
// and the sends.
void Console::copyRack()
{
    auto& m = model();

    if (m.rackBusy)
        return;

    const int s = m.selectedStrip;
    m.clipboards.rack = captureStripRack (s);
    m.clipboards.rackBypass = m.strips[(size_t)s].bypass;

    juce::Array<juce::var> sends;
    const auto targets = sendTargets (s);

    for (size_t t = 0; t < targets.size(); ++t)
    {
        // The strip's sends run parallel to sendTargets: entry t is the level and switches for
        // target t.
        const auto& send = m.sends[(size_t)s][t];
        // Each send is stored under its target's kind and number, not its position, because the
        // strip pasted to may list its targets differently.
        sends.add (SessionCapture::makeObject (
            {{"kind", targets[t].key}, {"index", targets[t].number}, {"db", send.db}, {"on", send.on}, {"pre", send.pre}}));
    }

    m.clipboards.sends = RackClipboards::deepCopy (sends);
    setStatus ("Rack + send tersalin: " + m.strips[(size_t)s].name);
}

// Matches by target, so a copied send lands wherever that target stands in this strip's list. A
// target with no matching entry keeps its present send, an entry with no target here is ignored,
// and of two entries for one target the later one wins.
void Console::applySends (int stripId, const juce::var& sends)
{
    const auto* list = sends.getArray();

    if (list == nullptr)
        return;

    const auto targets = sendTargets (stripId);

    for (int j = 0; j < (int)targets.size(); ++j)
        for (const auto& entry : *list)
            if (entry["kind"].toString() == targets[(size_t)j].key && (int)entry["index"] == targets[(size_t)j].number)
                setSend (stripId, j, {(float)entry["db"], (bool)entry["on"], (bool)entry["pre"]});
}

// One path serves two clipboards: with channel true it replaces the strip's rack and then its
// controls, otherwise just the selected slot and its bypass. The controls or the bypass are set
// only after staging has succeeded.
void Console::pasteClipboard (bool channel)
{
    if (!clipboardReady())
        return;

    auto& m = model();
    const int s = m.selectedStrip, slot = m.selectedSlot;

    if (channel && (!m.clipboards.channel.isObject() || m.clipboards.channelKind != m.strips[(size_t)s].kind))
    {
        showSessionAlert ("Copy channel dengan jenis yang sama dahulu (input ke input, bus ke bus, dan seterusnya).");
        return;
    }

    if (!channel && !m.clipboards.preset.isObject())
    {
        showSessionAlert ("Copy preset terlebih dahulu.");
        return;
    }

    // Taken before the question is shown, so a new COPY made while it is open does not change what
    // YES pastes. The bypass is taken at the same moment to stay with its preset.
    const auto copy = RackClipboards::deepCopy (channel ? m.clipboards.channel : m.clipboards.preset);
    const bool presetBypass = m.clipboards.presetBypass;
    const auto question = channel ? "Ganti processing, fader, mute, sends dan rack target? Nama serta patch USB target dipertahankan."
                                  : "Ganti plugin dan preset pada slot target?";
    juce::Component::SafePointer<Console> safe (this);

    ask ("Paste", question,
         [safe, channel, copy, s, slot, presetBypass]
         {
             // The console may have closed or a job begun since the question. The target remains
             // the strip and slot named at the start, whatever is selected now.
             if (safe == nullptr || !safe->clipboardReady())
                 return;

             auto& mm = safe->model();
             const auto& target = mm.strips[(size_t)s];
             // A channel's records keep their own slots. A preset is a single record, wrapped in
             // an array and moved: copied from slot 2 and pasted with slot 5 selected, it goes out
             // with slot 5.
             const auto records = channel ? readdressed (copy["rack"], target) : readdressed (juce::Array<juce::var>{copy}, target, slot);

             // Must run before any slot changes; nameReplacedHeldBack is its counterpart after
             // staging answers, on failure as well as success.
             safe->noteHeldBack();
             safe->getJogControls().forgetPlugin();
             safe->clearEditorSurface();
             // Set until staging answers, this flag makes the other copy and paste calls turn
             // back. Each way out of the callback with a living console has to clear it, or the
             // rack stays locked.
             mm.rackBusy = true;
             safe->setEnabled (false);
             safe->refreshRack();

             RackStaging::stageRackCopy (safe->getEngine(), records,
                                         [safe, channel, copy, s, slot, presetBypass] (juce::var result)
                                         {
                                             if (safe == nullptr)
                                                 return;

                                             safe->model().rackBusy = false;
                                             safe->setEnabled (true);

                                             // Staging reports failure as a string holding the
                                             // reason; any other result counts as success.
                                             if (result.isString())
                                                 showSessionAlert ("Paste gagal; rack mungkin berubah sebagian. " + result.toString());
                                             else
                                             {
                                                 if (channel)
                                                     safe->applyStripSettings (s, copy["controls"]);
                                                 else
                                                     safe->storeSlotBypass (s, slot, presetBypass);
                                             }

                                             safe->refreshRack();
                                             safe->refreshStripViews (s);

                                             // The editor opens only if the user is still on this
                                             // strip in the channel view. The instance test is
                                             // needed because a pasted channel may have left this
                                             // slot empty.
                                             if (!result.isString() && safe->channelView && safe->model().selectedStrip == s)
                                             {
                                                 const auto& r = safe->model().strips[(size_t)s];

                                                 if (safe->getEngine().slotInstance (r.kind, r.index, slot) != nullptr)
                                                     safe->openSlotEditor (s, slot);
                                             }

                                             safe->nameReplacedHeldBack();
                                         });
         });
}

// Puts the copied plug-in into the selected slot and, for a linked input, into the partner's same
// slot. It sets rackBusy, and applyPluginCopy clears it.
void Console::pastePluginState()
{
    auto& m = model();

    if (m.rackBusy || m.scanBusy)
        return;

    if (!m.clipboards.plugin.isObject() || m.clipboards.plugin["id"].toString().isEmpty())
    {
        setStatus ("COPY PLUGIN terlebih dahulu.");
        return;
    }

    const int s = m.selectedStrip, slot = m.selectedSlot;
    // The partner is mentioned if the pair is linked now, but applyPluginCopy tests the link again
    // when the first half is done, and that later test decides.
    const auto message = "Ganti plugin slot " + juce::String (slot + 1) + " pada " + m.strips[(size_t)s].name +
                         (isLinkedInput (m, s) ? " dan pasangan stereo?" : "?");
    juce::Component::SafePointer<Console> safe (this);

    ask ("Paste plugin", message,
         [safe, s, slot]
         {
             if (safe == nullptr || safe->model().rackBusy || safe->model().scanBusy)
                 return;

             safe->noteHeldBack();
             safe->clearEditorSurface();
             safe->model().rackBusy = true;
             safe->refreshRack();
             // Here the clipboard is read at the answer, not at the question. The deep copy then
             // keeps both halves on the same record even if the clipboard changes during staging.
             safe->applyPluginCopy (s, slot, RackClipboards::deepCopy (safe->model().clipboards.plugin), true);
         });
}

// The caller must have set rackBusy. For a linked pair this runs twice: a paste on strip 4 stages
// 4, and its callback calls again for 5 with includePartner false. Without that false, 5 would
// call for 4 and the two would go on forever.
void Console::applyPluginCopy (int stripId, int slot, const juce::var& record, bool includePartner)
{
    const auto records = readdressed (juce::Array<juce::var>{record}, model().strips[(size_t)stripId], slot);
    juce::Component::SafePointer<Console> safe (this);

    RackStaging::stageRackCopy (*engine, records,
                                [safe, stripId, slot, record, includePartner] (juce::var result)
                                {
                                    if (safe == nullptr)
                                        return;

                                    auto& mm = safe->model();

                                    // A failure in the partner's half also ends here, when the
                                    // first strip has already taken its copy.
                                    if (result.isString())
                                    {
                                        mm.rackBusy = false;
                                        showSessionAlert ("Paste plugin gagal: " + result.toString());
                                        safe->refreshRack();
                                        safe->nameReplacedHeldBack();
                                        return;
                                    }

                                    // A record without this property reads as false, which leaves
                                    // the slot not bypassed.
                                    safe->storeSlotBypass (stripId, slot, (bool)record["copiedBypass"]);

                                    // The partner's half runs under the same busy flag.
                                    if (includePartner && isLinkedInput (mm, stripId))
                                    {
                                        safe->applyPluginCopy (stripId ^ 1, slot, record, false);
                                        return;
                                    }

                                    mm.rackBusy = false;
                                    safe->refreshRack();
                                    safe->setStatus ("Paste plugin selesai; slot lain dan send tidak berubah.");
                                    safe->nameReplacedHeldBack();
                                });
}

void Console::pasteRackState()
{
    auto& m = model();

    if (m.rackBusy)
        return;

    const auto* list = m.clipboards.rack.getArray();

    // A rack paste addresses every slot, so anything but a full set of records is refused. A
    // clipboard never filled is not an array and stops here too.
    if (list == nullptr || list->size() != StripIds::numSlots)
    {
        showSessionAlert ("Copy rack terlebih dahulu.");
        return;
    }

    const int s = m.selectedStrip;
    juce::Component::SafePointer<Console> safe (this);

    ask ("Paste rack", "Ganti rack dan send pada " + m.strips[(size_t)s].name + "?",
         [safe, s]
         {
             if (safe == nullptr || safe->model().rackBusy || safe->model().scanBusy)
                 return;

             auto& mm = safe->model();
             // With no slot given, each record returns to the slot it was copied from. All three
             // rack clipboards are read together at the answer, so records, bypass and sends come
             // from the same COPY RACK.
             const auto records = readdressed (mm.clipboards.rack, mm.strips[(size_t)s]);
             const auto bypass = mm.clipboards.rackBypass;
             const auto sends = RackClipboards::deepCopy (mm.clipboards.sends);

             safe->noteHeldBack();
             safe->clearEditorSurface();
             mm.rackBusy = true;
             safe->setEnabled (false);
             safe->refreshRack();

             RackStaging::stageRackCopy (safe->getEngine(), records,
                                         [safe, s, bypass, sends] (juce::var result)
                                         {
                                             if (safe == nullptr)
                                                 return;

                                             safe->model().rackBusy = false;
                                             safe->setEnabled (true);

                                             if (result.isString())
                                             {
                                                 showSessionAlert ("Paste gagal; rack mungkin berubah sebagian: " + result.toString());
                                                 safe->refreshRack();
                                                 safe->nameReplacedHeldBack();
                                                 return;
                                             }

                                             // Bypass and sends follow only after the new rack is
                                             // in, so a failed paste leaves both as they were.
                                             for (int k = 0; k < StripIds::numSlots; ++k)
                                                 safe->storeSlotBypass (s, k, bypass[(size_t)k]);

                                             safe->applySends (s, sends);
                                             safe->refreshRack();
                                             safe->nameReplacedHeldBack();
                                         });
         });
}

// The given channel is the source and its partner the target, whichever of the two is odd: channel
// 7 overwrites 6. An unlinked channel, or a strip that is not an input, returns without a message.
void Console::copyLinkedRack (int channel, bool confirm)
{
    auto& m = model();

    if (!isLinkedInput (m, channel))
        return;

    if (m.rackBusy || m.scanBusy)
    {
        showSessionAlert ("Tunggu proses rack/scan selesai.");
        return;
    }

    juce::Component::SafePointer<Console> safe (this);
    // The work sits in one closure because it runs either at once or after a question. It repeats
    // the busy and link tests, since the pair may have been unlinked while the question was open.
    auto copy = [safe, channel]
    {
        if (safe == nullptr)
            return;

        auto& mm = safe->model();

        if (mm.rackBusy || mm.scanBusy || !isLinkedInput (mm, channel))
            return;

        const auto records = safe->partnerRackStates (channel);

        // Refused before anything is reset or marked busy, so an incomplete source leaves the
        // partner and the link untouched.
        if (records.size() != StripIds::numSlots)
        {
            showSessionAlert ("Source rack tidak lengkap.");
            return;
        }

        const int pair = channel / 2;
        // The flags are copied by value now, so the partner gets the bypass state that belongs to
        // the captured records.
        const auto bypass = mm.strips[(size_t)channel].bypass;

        // A slot the start-up resume held back is empty here yet saved with
        // its plug-in: the partner takes that too, so both save one rack.
        juce::Array<juce::var> held;

        for (int k = 0; k < StripIds::numSlots; ++k)
            held.add (SessionCapture::heldBackRecord (*safe, "channel", channel, k));

        // The pair's parameter links are reset with false before the partner's plug-ins change,
        // and with true only once the copy has succeeded and the bypass flags are stored. After a
        // failure they stay as this call left them.
        safe->stereoParameterLinks().resetPair (pair, false);
        safe->getJogControls().forgetPlugin();
        safe->clearEditorSurface();
        mm.rackBusy = true;
        // Both consoles are disabled, where the other pastes here disable at most their own, and
        // both are enabled again before the result is examined.
        safe->setConsolesEnabled (false);
        safe->refreshRack();

        RackStaging::stageRackCopy (safe->getEngine(), records,
                                    [safe, channel, pair, bypass, held] (juce::var result)
                                    {
                                        if (safe == nullptr)
                                            return;

                                        safe->model().rackBusy = false;
                                        safe->setConsolesEnabled (true);

                                        if (result.isString())
                                        {
                                            // A half-copied partner must not stay linked to its source.
                                            safe->setStereoLink (channel, false);
                                            showSessionAlert ("Rack copy gagal; target mungkin berubah sebagian. Link dihentikan: " +
                                                              result.toString());
                                            safe->refreshRack();
                                            safe->nameReplacedHeldBack();
                                            return;
                                        }

                                        // Written only after success, so a failed copy does not
                                        // give the partner the source's held-back records.
                                        SessionCapture::copyHeldBackSlots (*safe, held, channel ^ 1);

                                        for (int k = 0; k < StripIds::numSlots; ++k)
                                            safe->storeSlotBypass (channel ^ 1, k, bypass[(size_t)k]);

                                        safe->stereoParameterLinks().resetPair (pair, true);
                                        safe->refreshRack();
                                        safe->setStatus ("Stereo rack copied; matching published plugin parameters now linked");
                                        safe->nameReplacedHeldBack();
                                    });
    };

    if (!confirm)
    {
        copy();
        return;
    }

    ask ("Stereo rack copy",
         "Replace all 8 slots on " + m.strips[(size_t)(channel ^ 1)].name + " from " + m.strips[(size_t)channel].name + "?",
         [safe, copy]
         {
             // Noted before copy() changes a slot, because copy() itself makes only the closing
             // nameReplacedHeldBack call.
             if (safe != nullptr)
                 safe->noteHeldBack();

             copy();
         });
}

} // namespace nativeUI
