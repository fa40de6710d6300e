// Message thread (the console's tick). Every check of a command is made
// before the first change, so a command is applied whole or not at all.

#include "ui/remote/RemoteCommands.h"

#include "engine/ConsoleAudioEngine.h"
#include "engine/FaderLaw.h"
#include "session/SessionValidator.h"
#include "ui/console/Console.h"
#include "ui/remote/RemoteCommandFields.h"

namespace nativeUI
{

namespace
{
using namespace StripIds;
namespace Fields = RemoteCommandFields;

// A phone's rename: shorter than any name a session keeps.
constexpr int maxRemoteNameLength = 80;
static_assert (maxRemoteNameLength <= maxNameLength);

// With length 8, "ff8800aa" passes, while "#ff8800" fails on both its length and its "#".
bool isHexText (const juce::String& text, int length)
{
    return text.length() == length && text.containsOnly ("0123456789abcdefABCDEF");
}
} // namespace

// The order of the branches matters: peer actions come before the busy check, and head amp and PFL
// commands before the strip lookup, because they name no strip.
void RemoteCommands::run (const juce::var& command)
{
    const auto type = command["type"].toString();

    // Peer actions answer for themselves, also while the console is busy.
    if (command.isObject() && type == "nativeAction")
    {
        console.runPeerAction (command);
        return;
    }

    const auto& m = console.model();

    // A load, copy, recall or scan in progress: dropped, not deferred.
    if (m.rackBusy || m.scanBusy || !command.isObject())
        return;

    if (type == "haKeep" || type == "haGain" || type == "haPhantom")
    {
        runHeadAmp (type, command);
        return;
    }

    if (type == "clearPfl")
    {
        clearPfl();
        return;
    }

    // This is only a coarse bound for all kinds of strip; findStrip then decides whether the kind
    // has that index and answers a negative id if not.
    const auto index = Fields::whole (command["index"], 0, 47);

    if (!index)
        return;

    const int stripId = SessionValidator::findStrip (command["kind"].toString(), *index);

    if (stripId >= 0)
        runStripCommand (type, stripId, command);
}

// Works through lease, input, target label and stereo link in turn, and writes only when the
// client's picture of all of them matches the console's.
void RemoteCommands::runHeadAmp (const juce::String& type, const juce::var& command)
{
    auto& m = console.model();
    auto& amp = console.headAmp();
    auto& lease = amp.getLease();

    // Only the lease holder's commands pass, and each accepted one renews it.
    const auto serial = Fields::whole64 (command["serial"], 1, 9007199254740991LL);

    // The lease is renewed here, before the other fields are read, so a command refused further
    // down has still renewed it.
    if (!serial || !lease.accept (command["grant"].toString(), *serial, amp.now()))
        return;

    // A keep-alive has done its work once the lease accepted it.
    if (type == "haKeep")
        return;

    const auto input = Fields::whole (command["index"], 0, numInputs - 1);

    if (!input)
        return;

    // The client names the head amps it means: a re-patch since it last
    // looked makes the command miss instead of writing another device.
    const int i = *input;
    console.followHeadAmpSource (i);
    const auto label = amp.target (m.headAmpInput[(size_t)i]);
    // An empty target is refused outright, so that a missing field cannot match an empty label.
    const auto target = command["target"].toString();

    if (target.isEmpty() || target != label || !console.hasHeadAmp (i))
        return;

    const bool linked = m.stereoLinks[(size_t)i / 2];
    // Stereo partners are an even input and the odd one after it: for input 6 the link is entry 3
    // and the partner 7, for input 7 entry 3 and the partner 6.
    const int partner = i ^ 1;
    console.followHeadAmpSource (partner);
    const auto partnerLabel = amp.target (m.headAmpInput[(size_t)partner]);
    const auto linkedField = Fields::boolean (command["linked"]);

    // The client must state the link as it sees it. If the pair was linked or unlinked meanwhile,
    // the command would reach a different number of head amps than the user meant.
    if (!linkedField || *linkedField != linked)
        return;

    // A linked pair needs both labels to match; for an unlinked input the partner is not looked
    // at.
    if (linked && (!console.hasHeadAmp (partner) || command["partner"].toString() != partnerLabel))
        return;

    // The write path refuses everything else while a lease is active.
    const HeadAmpLease::ScopedSending sending (lease);

    if (type == "haGain")
    {
        // A gain outside -12 to 60 is dropped, not clamped: 61 changes nothing.
        if (const auto db = Fields::number (command["value"], -12, 60))
            console.setHeadAmpGain (i, (float)*db);

        return;
    }

    const auto confirmed = Fields::boolean (command["confirmed"]);
    const auto on = Fields::boolean (command["on"]);

    // Phantom power needs an explicit confirmation in both directions, so switching it off without
    // one is refused too.
    if (!confirmed || !*confirmed || !on)
        return;

    // Cancelled only when the command has passed every check, so a refused one leaves a head amp
    // recall alone.
    console.cancelHeadAmpRecall();

    if (amp.setHeadAmp (m.headAmpInput[(size_t)i], 0.0f, *on, false, true))
        console.noteHeadAmpPhantom (label, *on);

    // The partner is written whether or not the first write succeeded, and each side is noted only
    // on its own success.
    if (linked && amp.setHeadAmp (m.headAmpInput[(size_t)partner], 0.0f, *on, false, true))
        console.noteHeadAmpPhantom (partnerLabel, *on);
}

void RemoteCommands::clearPfl()
{
    // Only the engine's flags: the console's own state has none to clear.
    auto& mix = console.getEngine().mixState;

    // The flags are stored one at a time, so a reader can see some cleared before the others.
    for (auto& flag : mix.inputPfl)
        flag.store (false);
    for (auto& flag : mix.groupPfl)
        flag.store (false);
    for (auto& flag : mix.busPfl)
        flag.store (false);
    for (auto& flag : mix.matrixPfl)
        flag.store (false);
}

// Expects a valid strip id, as run() ensures. A type that matches no branch is dropped silently.
void RemoteCommands::runStripCommand (const juce::String& type, int stripId, const juce::var& command)
{
    auto& strip = console.model().strips[(size_t)stripId];

    // The whole "gui" family is matched by prefix, so a new type starting with "gui" never reaches
    // the branches below.
    if (type.startsWith ("gui"))
        console.runGuiCommand (command);
    else if (type == "nativeTap")
        console.tap();
    else if (type == "nativeBypass")
        bypass (stripId, command);
    else if (type == "nativeStrip")
        stripUpdate (stripId, command);
    else if (type == "select")
        select (stripId, command);
    else if (type == "mute")
    {
        // This is a toggle: sent twice, it ends where it began. The "mute" field of nativeStrip
        // sets a state instead.
        strip.mute = !strip.mute;
        console.applyStrip (stripId);
    }
    else if (type == "pfl")
    {
        if (const auto on = Fields::boolean (command["on"]))
            console.setPfl (stripId, *on);
    }
    else if (type == "fader")
        fader (stripId, command);
    else if (type == "pan")
        pan (stripId, command);
    else if (type == "send")
        send (stripId, command);
    else if (type == "parameter")
        parameter (stripId, command);
}

void RemoteCommands::bypass (int stripId, const juce::var& command)
{
    const auto slot = Fields::whole (command["slot"], 0, numSlots - 1);
    const auto on = Fields::boolean (command["on"]);

    // Tests whether the fields were valid, not their values; on = false is a proper request to end
    // the bypass.
    if (!slot || !on)
        return;

    const auto& strip = console.model().strips[(size_t)stripId];

    // An empty slot has nothing to bypass.
    if (console.getEngine().slotInstance (strip.kind, strip.index, *slot) == nullptr)
        return;

    console.setSlotBypass (stripId, *slot, *on);
    console.refreshRack();
}

// Takes any subset of the fields. A missing field leaves its setting alone, while a present but
// invalid one drops the whole command.
void RemoteCommands::stripUpdate (int stripId, const juce::var& command)
{
    auto present = [&command] (const char* name) { return Fields::has (command, name); };

    const auto level = Fields::number (command["level"], 0, 100);
    const auto panValue = Fields::number (command["pan"], -1, 1);
    const auto trim = Fields::number (command["trim"], -60, 24);
    const auto delay = Fields::number (command["delay"], 0, 2000);
    const auto input = Fields::whole (command["input"], -1, 49);
    const auto mute = Fields::boolean (command["mute"]);
    const auto polarity = Fields::boolean (command["polarity"]);
    const auto stereo = Fields::boolean (command["stereo"]);
    const auto& name = command["name"];
    const auto colour = command["colour"].toString();

    // All fields are judged before the model is touched: a level of 50 with a pan of 2 changes
    // neither.
    if ((present ("level") && !level) || (present ("pan") && !panValue) || (present ("trim") && !trim) || (present ("delay") && !delay) ||
        (present ("input") && !input) || (present ("mute") && !mute) || (present ("polarity") && !polarity) ||
        (present ("stereo") && !stereo) || (present ("name") && !(name.isString() && name.toString().length() <= maxRemoteNameLength)) ||
        (present ("colour") && !isHexText (colour, 8)))
        return;

    auto& strip = console.model().strips[(size_t)stripId];
    const bool channel = stripId < numInputs;

    if (level)
        strip.fader = (float)*level;
    // Strips beyond the master take no pan here; their pan field is checked and then ignored.
    if (panValue && stripId <= master)
        strip.pan = (float)*panValue;
    if (mute)
        strip.mute = *mute;

    if (channel)
    {
        // Kept within what a session may hold, or the next save would fail.
        if (trim)
            strip.trim = juce::jlimit (-24.0f, 24.0f, (float)*trim);
        // The accepted range is wider than the kept one: a delay of 2000 passes the check and is
        // stored as 500.
        if (delay)
            strip.delay = juce::jlimit (0.0f, 500.0f, (float)*delay);
        if (polarity)
            strip.polarity = *polarity;
        if (input)
            strip.input = *input;

        // Runs on every channel update, even without an input field, so that a stereo channel does
        // not stay on an input that has no right-hand partner.
        if (!hasRightHandPartner (strip.input))
            strip.stereo = false;
    }

    if (stereo && stripId >= firstGroup)
        strip.stereo = *stereo;
    if (present ("name"))
        strip.name = name.toString();
    if (present ("colour"))
        strip.nameColour = colour;

    // Called once after all fields are in the model, so the strip is applied with its complete new
    // settings.
    console.applyStrip (stripId);
}

// Changes no mixer setting, only the strip and slot that the next state texts are built for. A bad
// slot keeps the previous selection.
void RemoteCommands::select (int stripId, const juce::var& command)
{
    if (const auto slot = Fields::whole (command["slot"], 0, numSlots - 1))
        console.remoteTickState().selection = {stripId, *slot};
}

void RemoteCommands::fader (int stripId, const juce::var& command)
{
    // Channels and master LR send a fader position, the others a level in dB.
    float position = 0.0f;

    if (stripId <= master)
    {
        const auto value = Fields::number (command["value"], 0, 100);

        if (!value)
            return;

        position = (float)*value;
    }
    else
    {
        const auto value = Fields::number (command["value"], -90, 10);

        if (!value)
            return;

        // The model holds a fader position for every strip, so the dB value is converted first. A
        // value of 0 is position 0 on a channel but 0 dB on a group.
        position = dbToFaderPosition ((float)*value);
    }

    console.model().strips[(size_t)stripId].fader = position;
    console.applyStrip (stripId);
}

void RemoteCommands::pan (int stripId, const juce::var& command)
{
    const auto value = Fields::number (command["value"], -1, 1);

    if (!value || stripId > master)
        return;

    console.model().strips[(size_t)stripId].pan = (float)*value;
    console.applyStrip (stripId);
}

// Finds the target by bank and route, edits a copy of that send, and hands it over once the fields
// given have passed.
void RemoteCommands::send (int stripId, const juce::var& command)
{
    const auto route = Fields::whole (command["route"], 0, 47);

    if (!route)
        return;

    const auto bank = command["bank"].toString();
    const auto targets = console.sendTargets (stripId);

    for (size_t t = 0; t < targets.size(); ++t)
    {
        const auto& target = targets[t];
        // Commands call the "lr" target "master", so a command that names the bank "lr" does not
        // match it.
        const auto key = target.key == "lr" ? juce::String ("master") : target.key;

        if (key != bank || target.number != *route)
            continue;

        // A copy, so that a return further down leaves the model as it was: a good "value" beside
        // a text in "on" changes nothing. The position t must mean the same send in the targets
        // and in the model.
        auto state = console.model().sends[(size_t)stripId][t];

        if (Fields::has (command, "value"))
        {
            const auto db = Fields::number (command["value"], -90, 10);

            if (!db)
                return;

            state.db = (float)*db;
        }

        if (Fields::has (command, "on"))
        {
            const auto on = Fields::boolean (command["on"]);

            if (!on)
                return;

            state.on = *on;
        }

        if (Fields::has (command, "pre"))
        {
            // Only the bus sends of channels and FX sends have a pre choice.
            const auto pre = Fields::boolean (command["pre"]);

            if (!pre || target.flag != 1)
                return;

            state.pre = *pre;
        }

        // Fields that were not sent keep their current values from the copy.
        console.setSend (stripId, (int)t, state);
    }
}

void RemoteCommands::parameter (int stripId, const juce::var& command)
{
    const auto slot = Fields::whole (command["slot"], 0, numSlots - 1);
    // Only a coarse bound; the plug-in's real parameter count is checked below, once the instance
    // is known.
    const auto index = Fields::whole (command["parameter"], 0, 65535);
    const auto value = Fields::number (command["value"], 0, 1);

    if (!slot || !index || !value)
        return;

    const auto& strip = console.model().strips[(size_t)stripId];
    const auto instance = console.getEngine().slotInstance (strip.kind, strip.index, *slot);

    if (instance == nullptr)
        return;

    const auto& parameters = instance->getParameters();

    if (*index >= parameters.size())
        return;

    auto* p = parameters[*index];

    // A meta parameter can change other parameters with it, so it is refused along with those that
    // are not automatable.
    if (!p->isAutomatable() || p->isMetaParameter())
        return;

    // One gesture per value, as a touch on the plug-in's own control would make.
    p->beginChangeGesture();
    // JUCE expects the normalised value here, which is why the field must lie within 0 to 1: 0.5
    // is the half-way position, whatever the parameter's unit.
    p->setValueNotifyingHost ((float)*value);
    p->endChangeGesture();
}

} // namespace nativeUI
