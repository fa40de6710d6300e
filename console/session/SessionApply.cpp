/*
 * Writes a session document into the running console: strips, sends, DCAs, outputs, keys, pages
 * and head-amp values in one pass, plug-in racks one strip at a time. applySessionState fills the
 * console's model and hands each part on as it goes, skipping strips that already match.
 * restoreLiveRacks checks and sorts the plug-in list on its first call, then calls itself through
 * the message loop until the list ends or a rack fails. A missing key converts to 0, false or an
 * empty text, but arrays read by index must be long enough.
 */
#include "SessionApply.h"

#include "io/BoundedReader.h"

#include "engine/ConsoleAudioEngine.h"
#include "engine/RackStaging.h"
#include "session/SessionHooks.h"
#include "session/SessionValidator.h"
#include "surfaces/headamp/NativeHeadAmp.h"
#include "ui/console/Console.h"

#include <cmath>
#include <optional>

namespace SessionApply
{

namespace
{
using namespace nativeUI::StripIds;

template <typename Function> void call (const std::function<Function>& hook, auto&&... args)
{
    if (hook)
        hook (std::forward<decltype (args)> (args)...);
}

// Property names, pooled once: a recall reads thousands of them.
namespace names
{
const juce::Identifier name ("name"), nameColour ("nameColour"), fader ("fader"), pan ("pan"), mute ("mute"), input ("input"),
    trim ("trim"), delay ("delay"), polarity ("polarity"), stereo ("stereo"), bypass ("bypass"), sends ("sends"), db ("db"), on ("on"),
    pre ("pre"), channels ("channels"), outputs ("outputs"), userKeys ("userKeys"), customPages ("customPages"), dcas ("dcas"),
    colour ("nameColour"), members ("members");
}

// One "channels" entry as applying it leaves the strip.
struct StripEntry
{
    // Trim and delay default to 0, polarity and stereo to off and the colour to ff146475 when
    // their keys are missing. A float captured as a double narrows back to the same float, so
    // entryMatchesLive can compare with plain equality.
    explicit StripEntry (const juce::var& c)
        : name (c[names::name].toString()),
          colour (c.hasProperty (names::nameColour) ? c[names::nameColour].toString() : juce::String ("ff146475")),
          fader ((float)(double)c[names::fader]), pan ((float)(double)c[names::pan]),
          trim (c.hasProperty (names::trim) ? (float)(double)c[names::trim] : 0.0f),
          delay (c.hasProperty (names::delay) ? (float)(double)c[names::delay] : 0.0f), mute ((bool)c[names::mute]),
          polarity (c.hasProperty (names::polarity) && (bool)c[names::polarity]),
          stereo (c.hasProperty (names::stereo) && (bool)c[names::stereo]), input ((int)c[names::input]),
          bypass (c[names::bypass].getArray()), sends (c[names::sends].getArray())
    {
    }

    juce::String name, colour;
    float fader, pan, trim, delay;
    bool mute, polarity, stereo;
    int input;
    // These two point into the arrays of the entry passed in, which must outlive this object
    // unchanged. Null means the entry has no such array.
    const juce::Array<juce::var>* bypass;
    const juce::Array<juce::var>* sends;
};

nativeUI::SendState sendOf (const juce::var& send)
{
    return {(float)(double)send[names::db], (bool)send[names::on], (bool)send[names::pre]};
}

// The send that setSend leaves in the model for send t, or nothing where it
// ignores it.
std::optional<nativeUI::SendState> sendAfterApply (const std::vector<nativeUI::SendTarget>& targets, int t, const juce::var& send)
{
    auto state = sendOf (send);

    if (!std::isfinite (state.db) || !juce::isPositiveAndBelow (t, (int)targets.size()))
        return std::nullopt;

    // A stored group send of {-10 dB, on, pre} is compared as {0 dB, on, not pre}. Compared raw it
    // would not match the model, and the strip would be applied again on every recall.
    if (targets[(size_t)t].key == "group")
    {
        state.db = 0.0f;
        state.pre = false;
    }

    return state;
}

bool sameSend (const nativeUI::SendState& a, const nativeUI::SendState& b)
{
    return a.db == b.db && a.on == b.on && a.pre == b.pre;
}

// Whether applying the entry would leave the strip exactly as it is: the
// model, and with it the engine, already hold every value. Such a strip is
// not applied again, so an untouched strip costs nothing.
bool entryMatchesLive (nativeUI::Console& console, int id, const StripEntry& e)
{
    const auto& m = console.model();
    const auto& strip = m.strips[(size_t)id];

    if (strip.name != e.name || strip.nameColour != e.colour || strip.fader != e.fader || strip.pan != e.pan || strip.mute != e.mute ||
        strip.input != e.input || strip.trim != e.trim || strip.delay != e.delay || strip.polarity != e.polarity ||
        strip.stereo != e.stereo)
        return false;

    // The bounds are those of applyStripEntry: slots beyond a short list are not written there, so
    // they must not count as a difference here.
    for (int i = 0; e.bypass != nullptr && i < numSlots && i < e.bypass->size(); ++i)
        if (strip.bypass[(size_t)i] != (bool)(*e.bypass)[i])
            return false;

    const auto& targets = console.sendTargets (id);

    if (id == mono && (e.sends == nullptr || e.sends->isEmpty()))
        for (int t = 0; t < juce::jmin (numMatrices, (int)targets.size()); ++t)
            if (!sameSend (m.sends[(size_t)id][(size_t)t], {-90.0f, false, false}))
                return false;

    for (int t = 0; e.sends != nullptr && t < e.sends->size(); ++t)
        if (const auto state = sendAfterApply (targets, t, (*e.sends)[t]); state && !sameSend (m.sends[(size_t)id][(size_t)t], *state))
            return false;

    return true;
}

// Brings one strip to the state of its "channels" entry. The plain values go into the model first,
// applyStrip then runs on them, and the slot bypasses and sends follow. Slots beyond a short
// bypass list keep their live flag.
void applyStripEntry (nativeUI::Console& console, int id, const juce::var& c)
{
    const StripEntry e (c);

    if (entryMatchesLive (console, id, e))
    {
        // What applyStrip does besides writing values: the head amp follows
        // the input's source, which a restored head-amp set-up may have moved.
        console.followHeadAmpSource (id);
        return;
    }

    auto& m = console.model();
    auto& engine = console.getEngine();
    auto& strip = m.strips[(size_t)id];

    strip.name = e.name;
    strip.nameColour = e.colour;
    strip.fader = e.fader;
    strip.pan = e.pan;
    strip.mute = e.mute;
    strip.input = e.input;
    strip.trim = e.trim;
    strip.delay = e.delay;
    strip.polarity = e.polarity;
    strip.stereo = e.stereo;
    console.applyStrip (id);

    for (int i = 0; e.bypass != nullptr && i < numSlots && i < e.bypass->size(); ++i)
    {
        const bool on = (bool)(*e.bypass)[i];
        strip.bypass[(size_t)i] = on;

        // The engine keeps the bypass flag in three places: inputs by strip id, the master in its
        // own list, other strips by rack number. Where rackIndexForStrip answers below 0, only the
        // model gets the flag.
        if (id < numInputs)
            engine.mixState.channelSlotBypass[id][i].exchange (on);
        else if (id == master)
            engine.mixState.masterSlotBypass[i].exchange (on);
        else if (const int rack = rackIndexForStrip (strip.kind, strip.index); rack >= 0)
            engine.rackSlotBypass[rack][i].exchange (on);
    }

    // Without this the matrix sends of the previous mix would stay up on a mono strip whose entry
    // stores none.
    if (id == mono && (e.sends == nullptr || e.sends->isEmpty()))
        for (int t = 0; t < numMatrices; ++t)
            console.setSend (id, t, {-90.0f, false, false});

    for (int t = 0; e.sends != nullptr && t < e.sends->size(); ++t)
        console.setSend (id, t, sendOf ((*e.sends)[t]));
}

// Resets every DCA to its defaults and then lays the stored entry over them, so nothing of the
// previous mix survives. With 3 stored entries, the DCAs from the fourth on end up with their
// default name, the fader at 75, unmuted and without members.
void applyDcas (nativeUI::Console& console, const juce::var& document)
{
    auto& m = console.model();
    const auto* dcas = document[names::dcas].getArray();

    for (int d = 0; d < numDcas; ++d)
    {
        auto& dca = m.dcas[(size_t)d];
        dca.name = "DCA " + juce::String (d + 1);
        dca.colour = "ff146475";
        dca.fader = 75.0f;
        dca.mute = false;
        dca.members.fill (false);

        if (dcas != nullptr && d < dcas->size())
        {
            const auto& entry = (*dcas)[d];
            dca.name = entry[names::name].toString();

            if (entry[names::colour].isString())
                dca.colour = entry[names::colour].toString();

            dca.fader = (float)(double)entry[names::fader];
            dca.mute = (bool)entry[names::mute];

            if (const auto* members = entry[names::members].getArray())
                for (int i = 0; i < juce::jmin (members->size(), numDcaMembers); ++i)
                    dca.members[(size_t)i] = (bool)(*members)[i];
        }

        console.applyDca (d);
    }
}

void applyOutputs (nativeUI::Console& console, const juce::var& document)
{
    auto& m = console.model();
    auto& engine = console.getEngine();
    const auto sources = console.outputSources();
    const auto& outputs = document[names::outputs];

    for (int o = 0; o < numOutputs; ++o)
    {
        // The index operator of juce::var gives no default past the end, so "outputs" must hold
        // numOutputs entries.
        const int v = (int)outputs[o];

        if (!juce::isPositiveAndBelow (v, (int)sources.size()))
            continue;

        // The old patch goes first, so the previous source does not stay next to the new one.
        // Value 0 stops there and leaves the output unpatched; value 3 patches the source at
        // position 3.
        engine.clearOutputPatch (o);
        m.outputAssignment[(size_t)o] = v;

        if (v > 0)
            engine.setOutputPatch (sources[(size_t)v].key, sources[(size_t)v].number, o, true);
    }
}
} // namespace

bool isRecallSafe (const nativeUI::Console& console, int j)
{
    const auto& m = console.model();

    if (!juce::isPositiveAndBelow (j, numStrips))
        return false;

    if (m.recallSafe[(size_t)j])
        return true;

    // Partners differ in the lowest bit: inputs 4 and 5 are both in pair 2, 4 ^ 1 is 5 and 5 ^ 1
    // is 4.
    return j < numInputs && m.stereoLinks[(size_t)j / 2] && m.recallSafe[(size_t)(j ^ 1)];
}

// Runs in one go and leaves the racks alone. The order matters: the head-amp set-up comes before
// the strips, the links after them, and the rebuild once the model is complete.
void applySessionState (nativeUI::Console& console, const juce::var& document)
{
    auto& hooks = SessionHooks::get();
    auto& m = console.model();
    auto& engine = console.getEngine();

    call (hooks.cancelHeadAmpRecall);

    // Read-back from the units no longer describes the recalled mix.
    m.headAmpPhantom.fill (-1);
    m.headAmpGainKnown.fill (false);

    if (document.hasProperty ("audioDeviceXml"))
    {
        const auto text = document["audioDeviceXml"].toString();

        // The parsed XML only shows that the text is a DEVICESETUP; the text itself is what gets
        // stored. Anything else leaves the pending device as it was.
        if (auto xml = BoundedReader::parseXml (text, BoundedReader::dataFile).element; xml != nullptr && xml->hasTagName ("DEVICESETUP"))
        {
            // The running device is left alone; the next START AUDIO opens this
            // one. A choice made on the device page before it is older.
            engine.takeDeviceChoiceMade();
            m.pendingDeviceState = text;

            if (m.audioRunning)
                console.setStatus ("Device scene disimpan; diterapkan saat START AUDIO berikutnya");
        }
    }

    // This comes before the strips, whose head amps follow their source in the restored set-up. A
    // configuration without a host is skipped and the present one stays.
    if (const auto& config = document["headAmpConfig"]; config.isObject() && config["host"].toString().isNotEmpty() && m.headAmp)
        m.headAmp->restoreConfig (config);

    // Strips of a linked pair are applied one by one with the links off, so
    // that applying one never copies its settings onto its partner.
    std::array<bool, numPairs> links{};

    if (const auto* stored = document["stereoControlLinks"].getArray())
        for (int k = 0; k < juce::jmin (numPairs, stored->size()); ++k)
            links[(size_t)k] = (bool)(*stored)[k];

    m.stereoLinks.fill (false);

    const auto& channels = document[names::channels];
    ++m.nameRecalls;

    // The position in "channels" is the strip id, and every id is read, so the array must hold
    // numStrips entries.
    for (int id = 0; id < numStrips; ++id)
        applyStripEntry (console, id, channels[id]);

    m.stereoLinks = links;

    for (int k = 0; k < numPairs; ++k)
        engine.mixState.pairLinked[k].exchange (links[(size_t)k]);

    applyOutputs (console, document);

    m.phonesLeft = (int)document["phonesL"];
    m.phonesRight = (int)document["phonesR"];
    m.phonesOn = (bool)document["phonesOn"];
    console.applyPhones();

    m.tempo = document.hasProperty ("bpm") ? (double)document["bpm"] : 120.0;
    console.consoleButton (nativeUI::Console::tempoButton).setButtonText (juce::String (m.tempo, 1) + " BPM");

    // Missing user keys become 0 and missing page places -1, so a document without them resets
    // both instead of keeping the old layout.
    const bool hasKeys = document.hasProperty (names::userKeys);
    const auto& keys = document[names::userKeys];

    for (int k = 0; k < numUserKeys; ++k)
        m.userKeys[(size_t)k] = hasKeys ? (int)keys[k] : 0;

    call (hooks.refreshUserKeys, console);

    const bool hasPages = document.hasProperty (names::customPages);
    const auto& pages = document[names::customPages];

    for (int p = 0; p < numCustomPages; ++p)
        for (int i = 0; i < numCustomPlaces; ++i)
            m.customPages[(size_t)p][(size_t)i] = hasPages ? (int)pages[p][i] : -1;

    applyDcas (console, document);

    for (int k = 0; k < numPairs; ++k)
        call (hooks.resetStereoParameterPair, k, links[(size_t)k]);

    if (const auto* gains = document["haGainRequests"].getArray())
        for (int i = 0; i < juce::jmin (gains->size(), numInputs); ++i)
            m.headAmpGain[(size_t)i] = (float)(double)(*gains)[i];

    auto& mix = engine.mixState;

    // captureSession writes no PFL flags, so there is nothing to restore and a recall switches all
    // of these off.
    for (auto& flag : mix.inputPfl)
        flag.exchange (false);
    for (auto& flag : mix.groupPfl)
        flag.exchange (false);
    for (auto& flag : mix.busPfl)
        flag.exchange (false);
    for (auto& flag : mix.matrixPfl)
        flag.exchange (false);

    console.rebuild();
    call (hooks.recallHeadAmpPreset, document);
}

namespace
{
// Normalises a "plugins" list into whole strips in strip id order, or answers
// the error text.
juce::var normalise (const juce::var& plugins)
{
    const auto* list = plugins.getArray();

    if (list == nullptr || list->size() > numStrips * numSlots || list->size() % numSlots != 0)
        return "Invalid scene rack count";

    // One cell per slot, at strip * numSlots + slot: with 8 slots, strip 3 slot 2 lands in cell
    // 26. A void cell means not seen yet, so the same address twice is refused.
    std::vector<juce::var> table ((size_t)(numStrips * numSlots));

    for (const auto& entry : *list)
    {
        const int strip = SessionValidator::findStrip (entry["kind"].toString(), (int)entry["index"]);
        const int slot = (int)entry["slot"];

        if (strip < 0 || !juce::isPositiveAndBelow (slot, numSlots) || !table[(size_t)(strip * numSlots + slot)].isVoid())
            return "Invalid scene rack address";

        table[(size_t)(strip * numSlots + slot)] = entry;
    }

    juce::Array<juce::var> work;

    for (int strip = 0; strip < numStrips; ++strip)
    {
        int present = 0;

        for (int slot = 0; slot < numSlots; ++slot)
            present += table[(size_t)(strip * numSlots + slot)].isVoid() ? 0 : 1;

        if (present == 0)
            continue;

        // The count test alone would let through 8 records spread as 4 and 4 over two strips; they
        // are refused here, since a rack is restored whole.
        if (present < numSlots)
            return "Incomplete scene rack";

        for (int slot = 0; slot < numSlots; ++slot)
            work.add (table[(size_t)(strip * numSlots + slot)]);
    }

    return work;
}
} // namespace

void restoreLiveRacks (nativeUI::Console& console, juce::var plugins, int start, Completion completion, bool skipSafe)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (start == 0)
    {
        // Only the first call sorts the list. Later calls get the sorted one, and start is then a
        // position in it that falls on a strip boundary.
        plugins = normalise (plugins);

        if (plugins.isString())
        {
            completion (plugins);
            return;
        }
    }

    const auto* list = plugins.getArray();
    const int count = list != nullptr ? list->size() : 0;
    int p = start;

    // Safes are looked up as each strip's turn comes, so one switched on during the restore still
    // protects a rack not yet reached.
    while (skipSafe && p < count)
    {
        const auto& entry = (*list)[p];
        const int strip = SessionValidator::findStrip (entry["kind"].toString(), (int)entry["index"]);

        if (strip < 0 || !isRecallSafe (console, strip))
            break;

        p += numSlots;
    }

    if (p >= count)
    {
        completion (juce::var (true));
        return;
    }

    juce::Array<juce::var> batch;

    for (int i = p; i < juce::jmin (count, p + numSlots); ++i)
        batch.add ((*list)[i]);

    // Goes null when the console is deleted; the chain then ends silently, without completion.
    juce::Component::SafePointer<nativeUI::Console> safe (&console);

    RackStaging::stageRackCopy (console.getEngine(), batch,
                                [safe, plugins, p, completion, skipSafe] (juce::var result)
                                {
                                    if (safe == nullptr)
                                        return;

                                    // The first failing rack ends the restore; strips after it are
                                    // not attempted.
                                    if (result.isString())
                                    {
                                        completion (result);
                                        return;
                                    }

                                    // With 8 slots, the rack at position 16 is followed by a call
                                    // with start 24. Queueing it lets the message loop handle
                                    // other work in between, so the console has to be checked a
                                    // second time.
                                    juce::MessageManager::callAsync (
                                        [safe, plugins, p, completion, skipSafe]
                                        {
                                            if (safe != nullptr)
                                                restoreLiveRacks (*safe, plugins, p + numSlots, completion, skipSafe);
                                        });
                                });
}

} // namespace SessionApply
