// Message thread. Numbers from single-precision fields are widened to double.

#include "ui/remote/RemoteStates.h"

#include "engine/ConsoleAudioEngine.h"
#include "engine/FaderLaw.h"
#include "ui/console/Console.h"

namespace nativeUI
{

namespace
{
using namespace StripIds;

// The strip kinds in the order both states list them, with their strip ids.
struct KindRange
{
    const char* kind;
    int first;
    int count;
};

// Each entry covers one unbroken run of strip ids, so strips() and fastState() can both walk first
// to first + count - 1. Their arrays therefore have the same keys and the same order, and entry n
// of a kind is the same strip in both. Kinds with a single strip still publish an array, of length
// one.
constexpr KindRange kindRanges[] = {{"channel", 0, numInputs},
                                    {"group", firstGroup, numGroups},
                                    {"bus", firstBus, numBuses},
                                    {"fx", firstFx, numFx},
                                    {"matrix", firstMatrix, numMatrices},
                                    {"master", master, 1},
                                    {"mono", mono, 1},
                                    {"monitor", phones, 1}};

// The var takes a counted reference to the new object, so the plain pointer returned is good only
// while the holder, or a copy of it, lives. Adding the holder to a list or setting it as a
// property shares the object rather than duplicating it.
juce::DynamicObject* newObject (juce::var& holder)
{
    auto* object = new juce::DynamicObject();
    holder = juce::var (object);
    return object;
}

// Each value is loaded on its own, so the list is not a snapshot of one instant while another
// thread writes the meters. The count must not exceed the length of the array behind the pointer.
juce::var numbers (const std::atomic<float>* values, int count)
{
    juce::Array<juce::var> list;
    list.ensureStorageAllocated (count);

    for (int i = 0; i < count; ++i)
        list.add ((double)values[i].load());

    return list;
}

// Both the bank ids in sendRoutes() and the keys in fastState()'s sendValues pass through here, so
// a route can be matched between the two states. "lr" becomes "master" and other keys pass
// unchanged.
juce::String sendKeyOf (const juce::String& key)
{
    return key == "lr" ? juce::String ("master") : key;
}

// Joins kind and index, so kind "bus" with index 3 gives "bus:3". sendRoutes() publishes it as
// "key" and fastState() as "sendKey", which lets the two be compared as text.
juce::String stripKey (const StripState& strip)
{
    return strip.kind + ":" + juce::String (strip.index);
}
} // namespace

// Needs only the mix state, so it is static and serves both states. Kinds with several strips
// become arrays, while master, mono and monitor are plain numbers, and mono has no right-hand
// value.
juce::var RemoteStates::meters (const EngineMixState& mix)
{
    juce::var result;
    auto* o = newObject (result);
    o->setProperty ("input", numbers (mix.inputMeterL, EngineMixState::numInputs));
    o->setProperty ("inputRight", numbers (mix.inputMeterR, EngineMixState::numInputs));
    o->setProperty ("group", numbers (mix.groupMeterL, EngineMixState::numGroups));
    o->setProperty ("groupRight", numbers (mix.groupMeterR, EngineMixState::numGroups));
    o->setProperty ("bus", numbers (mix.busMeterL, EngineMixState::numBuses));
    o->setProperty ("busRight", numbers (mix.busMeterR, EngineMixState::numBuses));
    o->setProperty ("fx", numbers (mix.fxMeterL, EngineMixState::numFx));
    o->setProperty ("fxRight", numbers (mix.fxMeterR, EngineMixState::numFx));
    o->setProperty ("matrix", numbers (mix.matrixMeterL, EngineMixState::numMatrices));
    o->setProperty ("matrixRight", numbers (mix.matrixMeterR, EngineMixState::numMatrices));
    o->setProperty ("master", (double)mix.masterMeterL.load());
    o->setProperty ("masterRight", (double)mix.masterMeterR.load());
    o->setProperty ("mono", (double)mix.monoMeter.load());
    o->setProperty ("monitor", (double)mix.monitorMeterL.load());
    o->setProperty ("monitorRight", (double)mix.monitorMeterR.load());
    return result;
}

// The peer state goes into the object first, so a property set afterwards under the same name
// replaces the peer's value. The selection's strip must be a valid strip id, because it indexes
// the model directly here and in the helpers.
juce::var RemoteStates::state (int revision, RemoteSelection selection)
{
    juce::var result;
    auto* o = newObject (result);
    console.addPeerState (*o);
    o->setProperty ("headamp", headAmpState());
    o->setProperty ("nativeConsoleVersion", 2);
    o->setProperty ("revision", revision);
    o->setProperty ("strips", strips());
    // Audio being off is tested first, so the no-input text can appear only while audio is live.
    o->setProperty ("device", !console.isAudioLive()                     ? "NATIVE AUDIO OFF"
                              : console.getEngine().deviceTakesNoInput() ? "NATIVE AUDIO LIVE / NO INPUT"
                                                                         : "NATIVE AUDIO LIVE");
    o->setProperty ("meters", meters (console.getEngine().mixState));

    const auto& strip = console.model().strips[(size_t)selection.strip];
    juce::var selected;
    auto* s = newObject (selected);
    s->setProperty ("kind", strip.kind);
    s->setProperty ("index", strip.index);
    s->setProperty ("slot", selection.slot);
    o->setProperty ("selected", selected);
    o->setProperty ("sendRoutes", sendRoutes (selection));
    o->setProperty ("inputSends", inputSends());
    o->setProperty ("parameters", parameters (selection));
    return result;
}

juce::var RemoteStates::strips()
{
    juce::var result;
    auto* o = newObject (result);

    for (const auto& range : kindRanges)
    {
        juce::Array<juce::var> records;
        records.ensureStorageAllocated (range.count);

        for (int id = range.first; id < range.first + range.count; ++id)
        {
            // Entry t of a strip's send row belongs to entry t of console.sendTargets (id). Only
            // as many sends as the strip has targets are published, whatever the row's length.
            const auto& row = console.model().sends[(size_t)id];
            const int numSends = (int)console.sendTargets (id).size();
            juce::Array<juce::var> sends;
            sends.ensureStorageAllocated (numSends);

            // Each send is a bare [db, on, pre] triple, so the order of the three values is part
            // of the format.
            for (int t = 0; t < numSends; ++t)
                sends.add (juce::Array<juce::var>{(double)row[(size_t)t].db, row[(size_t)t].on, row[(size_t)t].pre});

            records.add (stripRecord (id, sends));
        }

        o->setProperty (range.kind, records);
    }

    return result;
}

juce::var RemoteStates::stripRecord (int id, const juce::var& sends)
{
    const auto& m = console.model();
    const auto& strip = m.strips[(size_t)id];
    auto& engine = console.getEngine();
    // The model holds the fader as a position. The decibel value is derived here, and both are
    // sent: "level" is the position, "db" the converted number, and "dbText" the same number with
    // one decimal, so -6.04 reads "-6.0 dB".
    const auto db = faderPositionToDb (strip.fader);

    juce::Array<juce::var> plugins, bypass;

    // An empty slot adds an empty name instead of being skipped, so both lists have numSlots
    // entries and their index is the slot number.
    for (int slot = 0; slot < numSlots; ++slot)
    {
        const auto instance = engine.slotInstance (strip.kind, strip.index, slot);
        plugins.add (instance != nullptr ? instance->getName() : juce::String());
        bypass.add (strip.bypass[(size_t)slot]);
    }

    juce::var result;
    auto* o = newObject (result);
    o->setProperty ("name", strip.name);
    o->setProperty ("level", (double)strip.fader);
    o->setProperty ("db", (double)db);
    o->setProperty ("dbText", juce::String (db, 1) + " dB");
    o->setProperty ("mute", strip.mute);
    o->setProperty ("pan", (double)strip.pan);
    // The master counts as stereo whatever its own flag says; fastState() applies the same rule.
    o->setProperty ("stereo", id == master || strip.stereo);
    o->setProperty ("pfl", console.isPfl (id));
    o->setProperty ("plugins", plugins);
    o->setProperty ("colour", strip.nameColour);
    o->setProperty ("input", strip.input);
    o->setProperty ("trim", (double)strip.trim);
    o->setProperty ("delay", (double)strip.delay);
    o->setProperty ("polarity", strip.polarity);
    // There is one link flag for each pair of inputs: ids 6 and 7 both read flag 3. The id test
    // comes first so that strips after the inputs never index the link flags.
    o->setProperty ("linked", id < numInputs && m.stereoLinks[(size_t)id / 2]);
    o->setProperty ("bypass", bypass);
    o->setProperty ("sends", sends);
    return result;
}

// Sorts the selected strip's send targets into banks. The bank order is fixed by the key list
// below, and the routes inside a bank keep the order of the target list.
juce::var RemoteStates::sendRoutes (RemoteSelection selection)
{
    const auto& m = console.model();
    const auto& strip = m.strips[(size_t)selection.strip];
    const auto targets = console.sendTargets (selection.strip);
    const auto& row = m.sends[(size_t)selection.strip];

    juce::Array<juce::var> banks;

    for (const char* bankKey : {"group", "bus", "fx", "matrix", "mono", "lr"})
    {
        juce::Array<juce::var> routes;

        // The scan covers the whole target list for every bank, so t stays the index into the send
        // row even though most targets may be passed over.
        for (size_t t = 0; t < targets.size(); ++t)
        {
            const auto& target = targets[t];

            if (target.key != bankKey)
                continue;

            juce::var route;
            auto* r = newObject (route);
            r->setProperty ("index", target.number);
            r->setProperty ("name", target.label);
            r->setProperty ("value", (double)row[t].db);
            r->setProperty ("on", row[t].on);
            // Only targets whose flag is 1 report a pre setting; the others carry an empty var.
            // The strip records and fastState() send the stored pre value for every target.
            r->setProperty ("pre", target.flag == 1 ? juce::var (row[t].pre) : juce::var());
            routes.add (route);
        }

        // A bank the strip cannot send to is left out, not published empty.
        if (routes.isEmpty())
            continue;

        juce::var bank;
        auto* b = newObject (bank);
        // The id is translated but the label is not: the "lr" bank has the id "master" and the
        // label "LR".
        b->setProperty ("id", sendKeyOf (bankKey));
        b->setProperty ("label", juce::String (bankKey).toUpperCase());
        b->setProperty ("routes", routes);
        banks.add (bank);
    }

    juce::var result;
    auto* o = newObject (result);
    o->setProperty ("key", stripKey (strip));
    o->setProperty ("source", strip.name);
    o->setProperty ("banks", banks);
    return result;
}

juce::var RemoteStates::inputSends()
{
    // A channel's sends 8 to 27 are its sends to buses 1 to 20.
    constexpr int firstBusSend = numGroups;
    // Bus sends follow the group sends in a channel's row, so bus 0 is read from send 8 and bus 19
    // from send 27. Channel numbers index the rows directly because the inputs are the first strip
    // ids.
    const auto& m = console.model();
    juce::Array<juce::var> channels;
    channels.ensureStorageAllocated (numInputs);

    for (int channel = 0; channel < numInputs; ++channel)
    {
        juce::Array<juce::var> sends;
        sends.ensureStorageAllocated (numBuses);

        for (int bus = 0; bus < numBuses; ++bus)
        {
            const auto& send = m.sends[(size_t)channel][(size_t)(firstBusSend + bus)];
            juce::var entry;
            auto* o = newObject (entry);
            o->setProperty ("db", (double)send.db);
            o->setProperty ("on", send.on);
            o->setProperty ("pre", send.pre);
            sends.add (entry);
        }

        channels.add (sends);
    }

    return channels;
}

juce::var RemoteStates::parameters (RemoteSelection selection)
{
    const auto& strip = console.model().strips[(size_t)selection.strip];
    const auto instance = console.getEngine().slotInstance (strip.kind, strip.index, selection.slot);
    juce::Array<juce::var> list;

    // An empty slot yields an empty array, so "parameters" is a list in either case.
    if (instance == nullptr)
        return list;

    const auto& parameters = instance->getParameters();
    list.ensureStorageAllocated (parameters.size());

    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto* p = parameters[i];
        juce::var entry;
        auto* o = newObject (entry);
        o->setProperty ("index", i);
        // The argument is the longest name wanted, in characters.
        o->setProperty ("name", p->getName (80));
        // JUCE parameter values are normalised from 0 to 1; the readable form is in "text", with
        // its unit in "label".
        o->setProperty ("value", (double)p->getValue());
        o->setProperty ("text", p->getCurrentValueAsText());
        o->setProperty ("label", p->getLabel());
        o->setProperty ("steps", p->getNumSteps());
        // A meta parameter can change other parameters when it moves, so it is reported as not
        // automatable even if the plug-in allows it.
        o->setProperty ("automatable", p->isAutomatable() && !p->isMetaParameter());
        list.add (entry);
    }

    return list;
}

// Carries only values that change while mixing, as positional arrays without names to keep the
// text short. Clients need the full state for names, routes and plug-ins.
juce::var RemoteStates::fastState (int revision, RemoteSelection selection)
{
    const auto& m = console.model();

    juce::var values;
    auto* v = newObject (values);

    for (const auto& range : kindRanges)
    {
        juce::Array<juce::var> rows;
        rows.ensureStorageAllocated (range.count);

        for (int id = range.first; id < range.first + range.count; ++id)
        {
            const auto& strip = m.strips[(size_t)id];
            // The order is fader position, pan, mute, PFL, stereo. Clients can tell the values
            // apart only by position, so a new one belongs at the end.
            rows.add (juce::Array<juce::var>{(double)strip.fader, (double)strip.pan, strip.mute, console.isPfl (id),
                                             id == master || strip.stereo});
        }

        v->setProperty (range.kind, rows);
    }

    const auto targets = console.sendTargets (selection.strip);
    const auto& row = m.sends[(size_t)selection.strip];
    juce::Array<juce::var> sendValues;
    sendValues.ensureStorageAllocated ((int)targets.size());

    // One flat row per target: key, number, db, on, pre. Key and number together identify the
    // route that sendRoutes() lists under the same bank id and index.
    for (size_t t = 0; t < targets.size(); ++t)
        sendValues.add (juce::Array<juce::var>{sendKeyOf (targets[t].key), targets[t].number, (double)row[t].db, row[t].on, row[t].pre});

    juce::var result;
    auto* o = newObject (result);
    o->setProperty ("revision", revision);
    o->setProperty ("values", values);
    o->setProperty ("meters", meters (console.getEngine().mixState));
    // Names the strip that sendValues belongs to, so values for a newly selected strip can be told
    // from those of the one before.
    o->setProperty ("sendKey", stripKey (m.strips[(size_t)selection.strip]));
    o->setProperty ("sendValues", sendValues);
    return result;
}

juce::var RemoteStates::headAmpState()
{
    auto& m = console.model();
    auto& amp = console.headAmp();
    auto& lease = amp.getLease();

    juce::Array<juce::var> channels;
    channels.ensureStorageAllocated (numInputs);

    for (int i = 0; i < numInputs; ++i)
    {
        // Fresh from the channel's input source, not from the last follow.
        const int source = m.strips[(size_t)i].input;
        // A source outside 0 to numInputs - 1 has no head amp to look up, so the channel gets an
        // empty target.
        const auto target = juce::isPositiveAndBelow (source, numInputs) ? amp.target (source) : juce::String();

        juce::var channel;
        auto* c = newObject (channel);
        c->setProperty ("name", m.strips[(size_t)i].name);
        c->setProperty ("target", target);
        c->setProperty ("gain", (double)m.headAmpGain[(size_t)i]);
        c->setProperty ("known", m.headAmpGainKnown[(size_t)i]);
        c->setProperty ("linked", m.stereoLinks[(size_t)i / 2]);
        c->setProperty ("phantom", m.headAmpPhantom[(size_t)i]);
        channels.add (channel);
    }

    juce::var result;
    auto* o = newObject (result);
    // An expired lease that is still active keeps owner 2 and also sets "locked". Without an
    // active lease the owner is 1 and "locked" is false, whatever the expiry says.
    o->setProperty ("owner", lease.isActive() ? 2 : 1);
    o->setProperty ("locked", lease.isActive() && lease.isExpired());
    // A var stores 64-bit integers as signed, so the cast selects that constructor.
    o->setProperty ("generation", (juce::int64)lease.getGeneration());
    o->setProperty ("channels", channels);
    return result;
}

} // namespace nativeUI
