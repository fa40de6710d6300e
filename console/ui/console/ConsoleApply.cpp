// The console operations that push the mixer model into the engine's atomics.
// Message thread only; every write is one atomic exchange, taken by the audio
// thread at its next block.

#include "ui/console/Console.h"

#include "engine/StereoParameterLinks.h"

#include "engine/ConsoleAudioEngine.h"
#include "engine/FaderLaw.h"
#include "ui/console/ConsoleSurface.h"
#include "ui/text/Dialogs.h"

#include <cmath>

namespace nativeUI
{

namespace
{
using namespace StripIds;

// Input strips take the ids from 0 up to numInputs, so an id that passes here also serves as a
// channel index. Two neighbours form a stereo pair: id / 2 is the pair and id ^ 1 the partner, so
// strips 6 and 7 make pair 3.
bool isInput (int id) noexcept
{
    return id >= 0 && id < numInputs;
}

// Clears the mirror guard on every way out of a mirroring step.
struct MirrorScope
{
    explicit MirrorScope (bool& g) : guard (g) { guard = true; }
    // The guard goes back to false, not to the value it had before, so a scope may be opened only
    // while the guard is clear. Both users test it first.
    ~MirrorScope() { guard = false; }
    bool& guard;
};
} // namespace

// The position of a target in this list is the send index used throughout: sends[id][t] belongs to
// sendTargets (id)[t]. Lists depend on the strip's kind, so an index from one kind must not be
// used on another.
const std::vector<SendTarget>& Console::sendTargets (int stripId) const
{
    // Static, because the function returns a reference that has to outlive the call.
    static const std::vector<SendTarget> none;

    if (!juce::isPositiveAndBelow (stripId, numStrips))
        return none;

    return sendTargetsForKind (model().strips[(size_t)stripId].kind);
}

std::vector<SendTarget> Console::outputSources() const
{
    return buildOutputSources (model().strips);
}

// Pushes the whole strip to the engine, whichever field changed, so callers edit the model first
// and then call this. For a linked input it first copies the strip onto its partner and applies
// that too, which makes the strip passed in the one whose values win.
void Console::applyStrip (int id)
{
    if (!juce::isPositiveAndBelow (id, numStrips))
        return;

    auto& m = model();
    auto& e = *engine;
    auto& mix = e.mixState;
    auto& strip = m.strips[(size_t)id];

    if (isInput (id))
        mix.pairLinked[id / 2].exchange (m.stereoLinks[(size_t)id / 2]);

    followHeadAmpSource (id);

    // The partner's own applyStrip call below finds the guard set and skips this block. Without
    // the guard the two halves would call each other without end.
    if (isInput (id) && m.stereoLinks[(size_t)id / 2] && !pluginViews.mirrorGuard)
    {
        const MirrorScope scope (pluginViews.mirrorGuard);
        const int partner = id ^ 1;
        auto& other = m.strips[(size_t)partner];
        other.fader = strip.fader;
        other.mute = strip.mute;
        other.trim = strip.trim;
        other.delay = strip.delay;
        other.polarity = strip.polarity;
        strip.stereo = false;
        other.stereo = false;
        // The even strip goes hard left and the odd one hard right, whichever half was edited: for
        // id 5, 5 & ~1 is 4 and 5 | 1 is 5. Any pan set on a linked strip is overwritten here,
        // before the engine writes below.
        m.strips[(size_t)(id & ~1)].pan = -1.0f;
        m.strips[(size_t)(id | 1)].pan = 1.0f;
        applyStrip (partner);
    }

    if (id == master)
    {
        e.setMasterFader (strip.fader);
        mix.masterMute.exchange (strip.mute);
        mix.masterPan.exchange (strip.pan);
    }
    else if (id == mono)
    {
        // monoLevel takes a linear gain, so the position goes through dB first. The master fader
        // call takes the raw position instead.
        mix.monoLevel.exchange (faderDbToGain (faderPositionToDb (strip.fader)));
        mix.monoMute.exchange (strip.mute);
    }
    else if (id == phones)
    {
        // No separate mute is written for the phones; a muted strip is sent as -90 dB.
        mix.monitorDb.exchange (strip.mute ? -90.0f : faderPositionToDb (strip.fader));
    }
    else if (id >= firstGroup)
    {
        // These strips are addressed by kind and index, not by strip id. Master, mono and phones
        // are tested earlier and do not get here.
        mix.applyCommand (juce::Array<juce::var>{strip.kind, strip.index, faderPositionToDb (strip.fader), strip.mute});
        mix.applyCommand (juce::Array<juce::var>{"stereo", strip.kind, strip.index, strip.stereo});
    }
    else
    {
        e.setInputFader (id, strip.fader, strip.mute);
        mix.pan[id].exchange (strip.pan);

        // With a source outside -1 to 49 the engine keeps its previous source and stereo flag,
        // while trim, delay and polarity are still written.
        if (strip.input >= -1 && strip.input <= 49)
        {
            e.inputSource[id].exchange (strip.input);
            e.inputStereo[id].exchange (strip.stereo);
        }

        mix.trimDb[id].exchange (strip.trim);
        mix.delayMs[id].exchange (strip.delay);
        mix.polarity[id].exchange (strip.polarity);
    }

    refreshStripViews (id);
}

// Applies a partial set of settings: a strip field that is missing keeps its present value. The
// strip goes first, then the slot bypasses, then the sends, each send through setSend so that
// model, engine and linked partner get it together.
void Console::applyStripSettings (int id, const juce::var& settings)
{
    if (!juce::isPositiveAndBelow (id, numStrips))
        return;

    auto& m = model();
    auto& strip = m.strips[(size_t)id];

    // The finite test has to come before the range limits, because NaN compares false with both
    // bounds and would pass through jlimit unchanged.
    auto readFloat = [&settings] (const char* name, float fallback)
    {
        const auto& v = settings[name];
        const auto value = v.isVoid() ? fallback : (float)v;
        return std::isfinite (value) ? value : fallback;
    };

    auto readBool = [&settings] (const char* name, bool fallback)
    {
        const auto& v = settings[name];
        return v.isVoid() ? fallback : (bool)v;
    };

    // Settings come from clipboards and recalled files: values outside the
    // model's ranges would reach the audio thread as they are (a pan of 7
    // inverts and amplifies the left side), so they are limited here.
    strip.fader = juce::jlimit (0.0f, 100.0f, readFloat ("fader", strip.fader));
    strip.pan = juce::jlimit (-1.0f, 1.0f, readFloat ("pan", strip.pan));
    strip.mute = readBool ("mute", strip.mute);
    strip.trim = juce::jlimit (-24.0f, 24.0f, readFloat ("trim", strip.trim));
    strip.delay = juce::jlimit (0.0f, 500.0f, readFloat ("delay", strip.delay));
    strip.polarity = readBool ("polarity", strip.polarity);
    strip.stereo = readBool ("stereo", strip.stereo);

    // The input source is not among the settings read here, so the recalled stereo flag is checked
    // against the source the strip already has.
    if (isInput (id) && !hasRightHandPartner (strip.input))
        strip.stereo = false;

    applyStrip (id);

    // A missing entry or one that is not an array gives null and leaves the bypasses alone. A
    // short list changes only the first slots.
    if (const auto* bypass = settings["bypass"].getArray())
    {
        auto& e = *engine;

        for (int i = 0; i < numSlots && i < bypass->size(); ++i)
        {
            const bool on = (bool)(*bypass)[i];
            strip.bypass[(size_t)i] = on;

            // Inputs, master and racks hold their bypass flags in separate arrays. A strip whose
            // rack index is negative keeps the flag in the model only.
            if (isInput (id))
                e.mixState.channelSlotBypass[id][i].exchange (on);
            else if (id == master)
                e.mixState.masterSlotBypass[i].exchange (on);
            else if (const int rack = rackIndexForStrip (strip.kind, strip.index); rack >= 0)
                e.rackSlotBypass[rack][i].exchange (on);
        }
    }

    if (const auto* sends = settings["sends"].getArray())
    {
        for (int j = 0; j < sends->size() && j < numSendsPerStrip; ++j)
        {
            const auto& send = (*sends)[j];
            const auto& db = send["db"];
            // Unlike the strip fields, a send entry does not fall back to its present values: a
            // missing level becomes -90 dB and missing flags read as false. setSend drops an entry
            // whose level is not finite or whose position has no target.
            setSend (id, j, {db.isVoid() ? -90.0f : (float)db, (bool)send["on"], (bool)send["pre"]});
        }
    }
}

void Console::applyDca (int d)
{
    if (!juce::isPositiveAndBelow (d, numDcas))
        return;

    const auto& dca = model().dcas[(size_t)d];
    auto& mix = engine->mixState;
    mix.applyCommand (juce::Array<juce::var>{"dca", d, faderPositionToDb (dca.fader), dca.mute});

    // The whole membership row is written, members and non-members alike, so a strip taken out of
    // the DCA is cleared in the engine as well.
    for (int member = 0; member < numDcaMembers; ++member)
        mix.dcaMember[d][member].exchange (dca.members[(size_t)member]);
}

void Console::applyPhones()
{
    auto& m = model();
    auto& mix = engine->mixState;

    // Equal left and right outputs are refused. The monitor is switched off in both the model and
    // the engine, so the two still agree after the early return.
    if (m.phonesLeft == m.phonesRight)
    {
        m.phonesOn = false;
        mix.monitorOn.exchange (false);
        Dialogs::show ({juce::MessageBoxIconType::WarningIcon, "PHONES", "Output L dan R harus berbeda.", {}});
        return;
    }

    const auto& strip = m.strips[phones];
    const float level = strip.mute ? -90.0f : faderPositionToDb (strip.fader);
    mix.applyCommand (juce::Array<juce::var>{"monitor", m.phonesOn, m.phonesLeft, m.phonesRight, level, false});
}

// The common path for a send change: check, store in the model, write to the engine place that
// fits the target key and the strip kind, then repeat for a linked partner. Here t is a position
// in sendTargets (id), while target.number is the number of the bus, group or matrix itself.
void Console::setSend (int id, int t, SendState state)
{
    if (!juce::isPositiveAndBelow (id, numStrips) || !std::isfinite (state.db))
        return;

    const auto& targets = sendTargets (id);

    if (!juce::isPositiveAndBelow (t, (int)targets.size()))
        return;

    auto& m = model();
    auto& e = *engine;
    auto& mix = e.mixState;
    const auto& target = targets[(size_t)t];
    const auto& key = target.key;
    const int number = target.number;
    const auto& kind = m.strips[(size_t)id].kind;
    const int index = m.strips[(size_t)id].index;

    // A group assign is on or off only.
    if (key == "group")
    {
        // With the level fixed at 0 dB, x below has two possible values for a group: 0 when
        // assigned and -90 when not.
        state.db = 0.0f;
        state.pre = false;
    }

    // The model keeps the level even while the send is off; only the value sent to the engine
    // drops to -90 dB. A send at -6 dB that is switched off and on again returns at -6.
    m.sends[(size_t)id][(size_t)t] = state;

    const float x = state.on ? state.db : -90.0f;
    // The same level in two forms: the engine's set methods take x in dB, while the atomics
    // written directly take the gain g.
    const float g = faderDbToGain (x);
    const bool p = state.pre;
    // Guards the direct array writes below, where index is used as an input channel number with no
    // further check.
    const bool fromInput = kind == "channel" && isInput (index);

    if (key == "group")
    {
        if (kind == "channel")
            e.setGroupAssign (index, number, x);
    }
    else if (key == "fx")
    {
        if (fromInput && juce::isPositiveAndBelow (number, numFx))
            mix.inputToFx[index][number].exchange (g);
    }
    else if (key == "mono")
    {
        if (fromInput)
            mix.inputToMono[index].exchange (g);
    }
    else if (key == "lr")
    {
        if (fromInput)
            mix.inputToMaster[index].exchange (g);
        else if (kind == "group" && juce::isPositiveAndBelow (index, numGroups))
            mix.groupToMaster[index].exchange (g);
        else if (kind == "fx" && juce::isPositiveAndBelow (index, numFx))
            mix.fxToMaster[index].exchange (g);
    }
    else if (key == "bus")
    {
        if (kind == "channel")
            e.setBusSend (index, number, x, p);
        else if (kind == "group" && juce::isPositiveAndBelow (index, numGroups) && juce::isPositiveAndBelow (number, numBuses))
            mix.groupToBus[index][number].exchange (g);
        else if (kind == "fx" && juce::isPositiveAndBelow (index, numFx) && juce::isPositiveAndBelow (number, numBuses))
        {
            mix.fxToBus[index][number].exchange (g);
            mix.fxToBusPre[index][number].exchange (p);
        }
    }
    else if (key == "matrix")
    {
        if (kind == "fx")
        {
            if (juce::isPositiveAndBelow (index, numFx) && juce::isPositiveAndBelow (number, numMatrices))
                mix.fxToMatrix[index][number].exchange (g);
        }
        else
        {
            // The engine call knows channel strips as "direct"; other kinds pass under their own
            // name.
            e.setMatrixSend (kind == "channel" ? juce::String ("direct") : kind, index, number, x);
        }
    }

    // The partner gets the state under the same target index. The guard stops its call from
    // sending the change back.
    if (isInput (id) && m.stereoLinks[(size_t)id / 2] && !pluginViews.mirrorGuard)
    {
        const MirrorScope scope (pluginViews.mirrorGuard);
        setSend (id ^ 1, t, m.sends[(size_t)id][(size_t)t]);
    }
}

// Changes the level of a send and keeps its on and pre flags. The model is indexed before setSend
// can check anything, so id and targetIndex must already be valid.
void Console::setFaderSendPosition (int id, int targetIndex, float position)
{
    auto state = model().sends[(size_t)id][(size_t)targetIndex];
    state.db = faderPositionToDb (juce::jlimit (0.0f, 100.0f, position));
    setSend (id, targetIndex, state);
}

// A fader move sets either the strip's own level or, with send on fader, the level of one send. In
// the second case linked buses of this strip, or linked channels, move along by the same distance.
void Console::setFader (int id, float position)
{
    if (!juce::isPositiveAndBelow (id, numStrips) || !std::isfinite (position))
        return;

    auto& m = model();
    auto& sof = mixingWindows.sendOnFader;
    const float p = juce::jlimit (0.0f, 100.0f, position);
    const auto targets = sendTargets (id);
    const int s = sof.faderSendIndex (id, targets);

    if (s < 0)
    {
        // While send on fader is active, a strip without a matching send ignores the move, so its
        // main level does not change behind the user's back.
        if (!sof.active)
        {
            m.strips[(size_t)id].fader = p;
            applyStrip (id);
        }

        return;
    }

    // The position before the move has to be read before any send is written, since p - c is the
    // distance the linked sends travel. From 60 to 70, a linked send at 40 goes to 50, and one at
    // 95 stops at 100.
    const float c = dbToFaderPosition (m.sends[(size_t)id][(size_t)s].db);

    // Linked buses move by the same number of positions as the reference bus.
    if (sof.busMode && sof.anyBusLinked())
    {
        for (size_t j = 0; j < targets.size(); ++j)
        {
            const auto& t = targets[j];

            // If the reference bus is itself linked, this gives p - c + c, which is p, so it needs
            // no case of its own.
            if (t.key == "bus" && juce::isPositiveAndBelow (t.number, numBuses) && sof.linkedBuses[(size_t)t.number])
                setFaderSendPosition (id, (int)j, p - c + dbToFaderPosition (m.sends[(size_t)id][j].db));
        }

        return;
    }

    // Records strips already at their new position. Setting one half of a stereo pair moves the
    // other through setSend: with inputs 4 and 5 both at 40 and a shift of 10, moving 4 puts both
    // at 50. Without the mark, the loop would then take 5, and with it 4, on to 60.
    std::array<bool, numStrips> moved{};

    auto markMoved = [&] (int strip)
    {
        moved[(size_t)strip] = true;

        if (isInput (strip) && m.stereoLinks[(size_t)strip / 2])
            moved[(size_t)(strip ^ 1)] = true;
    };

    setFaderSendPosition (id, s, p);
    markMoved (id);

    // Channel links apply outside bus mode, and only when the strip being moved is itself one of
    // the linked channels.
    if (sof.busMode || !sof.linkedChannels[(size_t)id])
        return;

    for (int i = 0; i < numStrips; ++i)
    {
        if (moved[(size_t)i] || !sof.linkedChannels[(size_t)i])
            continue;

        // Looked up again for each strip, because target lists differ by kind and the same target
        // may sit at another index.
        const int si = sof.faderSendIndex (i, sendTargets (i));

        if (si < 0)
            continue;

        setFaderSendPosition (i, si, p - c + dbToFaderPosition (m.sends[(size_t)i][(size_t)si].db));
        markMoved (i);
    }
}

void Console::selectChannel (int id)
{
    auto& m = model();
    // An id out of range is limited to the nearest strip, not rejected.
    id = juce::jlimit (0, numStrips - 1, id);

    // Selecting the same strip again in the normal view leaves the open editor alone. In the
    // channel view the surface is cleared either way, as the large strip is replaced below.
    if (channelView || id != m.selectedStrip)
    {
        clearEditorSurface();
        pluginViews.rememberedStrip = -1;
    }

    m.selectedStrip = id;
    followSendOnFaderSelection (id);

    lastSeenSelection = id;
    labelNameSeen = {id, m.strips[(size_t)id].name};
    selectedLabel.setText ("SELECTED\n" + m.strips[(size_t)id].name, juce::dontSendNotification);

    // The large strip stands for one strip id: a new selection gets a new one.
    if (channelView)
    {
        surface->replaceLargeStrip (id);
        resized();
    }

    syncSelectedSlotEditor();
    repaint();
}

void Console::clearLinked()
{
    mixingWindows.sendOnFader.clearLinked();
    refreshStripViews (-1);
}

// Either half of the pair may be passed. On linking, that half is the source and its partner takes
// over its values.
void Console::setStereoLink (int id, bool linked)
{
    if (!isInput (id))
        return;

    auto& m = model();
    // The flag has to be set before the calls below, since setPfl, applyStrip and setSend each
    // read it to decide whether to write the partner too.
    m.stereoLinks[(size_t)id / 2] = linked;
    stereoParameterLinks().resetPair (id / 2, linked);

    if (linked)
    {
        // Writing the strip's own PFL value back to itself looks idle, but it copies that value to
        // the partner. The send loop below works the same way.
        setPfl (id, engine->mixState.inputPfl[id].load());
        applyStrip (id);

        const auto targets = sendTargets (id);

        for (int t = 0; t < (int)targets.size(); ++t)
            setSend (id, t, m.sends[(size_t)id][(size_t)t]);
    }
    else
    {
        // Unlinking returns both pans to centre and leaves the other mirrored values in place.
        // Both halves are applied one by one, because with the link gone applyStrip no longer
        // reaches the partner.
        const int even = id & ~1;
        m.strips[(size_t)even].pan = 0.0f;
        m.strips[(size_t)even + 1].pan = 0.0f;
        applyStrip (even);
        applyStrip (even + 1);
    }
}

// PFL is kept in the engine's mix state, not in the model, and isPfl reads it back from there. The
// id ranges are half open and must match those in isPfl; an id outside them does nothing.
void Console::setPfl (int id, bool on)
{
    auto& mix = engine->mixState;

    if (isInput (id))
    {
        mix.inputPfl[id].exchange (on);

        if (model().stereoLinks[(size_t)id / 2])
            mix.inputPfl[id ^ 1].exchange (on);
    }
    else if (id >= firstGroup && id < firstBus)
        mix.groupPfl[id - firstGroup].exchange (on);
    else if (id >= firstBus && id < firstFx)
        mix.busPfl[id - firstBus].exchange (on);
    else if (id >= firstMatrix && id < numStrips)
        mix.matrixPfl[id - firstMatrix].exchange (on);
}

bool Console::isPfl (int id) const
{
    const auto& mix = engine->mixState;

    if (isInput (id))
        return mix.inputPfl[id].load();
    if (id >= firstGroup && id < firstBus)
        return mix.groupPfl[id - firstGroup].load();
    if (id >= firstBus && id < firstFx)
        return mix.busPfl[id - firstBus].load();
    if (id >= firstMatrix && id < numStrips)
        return mix.matrixPfl[id - firstMatrix].load();

    return false;
}

void Console::setDeckView (int view)
{
    // The first console to open the channel deck while nobody owns the editor surface becomes its
    // owner. An existing owner is not replaced.
    if (view == channelDeck && model().editorSurfaceOwner == nullptr)
        model().editorSurfaceOwner = this;

    deckView = juce::jlimit (0, 3, view);
    // The open editor and the remembered strip and slot are dropped before rebuild, so the new
    // deck does not start from the old one's state.
    clearEditorSurface();
    forgetChannelDeck();
    channelView = false;
    rebuild();
    syncEditor();
}

// Switches this console and, where there is one, the second console to the same layer. Both also
// leave the channel view and return to the input deck.
void Console::selectLayer (int layer)
{
    for (auto* console : {this, secondConsole})
    {
        if (console == nullptr)
            continue;

        console->destroyPluginWindow();
        console->clearEditorSurface();
        console->channelView = false;
        console->currentLayer = juce::jlimit (0, 10, layer);
        console->deckView = inputDeck;
        console->forgetChannelDeck();
        console->rebuild();
    }
}

// For strips past the inputs only the stereo flag is taken. For an input, stereo means the link of
// the whole pair, not the strip's own flag, and goes through requestStereoPair.
void Console::inputPanelChanged (int id, int source, float trimDb, float delayMs, bool polarity, bool stereo)
{
    if (!juce::isPositiveAndBelow (id, numStrips))
        return;

    auto& m = model();
    auto& strip = m.strips[(size_t)id];

    if (id >= numInputs)
    {
        strip.stereo = stereo;
    }
    else
    {
        // Stored within the ranges a saved session must hold, so a stray value
        // from any source can never make the next save fail validation.
        strip.input = source;
        // A value that is not finite keeps the old setting; a finite one is limited, so a trim of
        // 30 is stored as 24.
        strip.trim = std::isfinite (trimDb) ? juce::jlimit (-24.0f, 24.0f, trimDb) : strip.trim;
        strip.delay = std::isfinite (delayMs) ? juce::jlimit (0.0f, 500.0f, delayMs) : strip.delay;
        strip.polarity = polarity;

        if (!hasRightHandPartner (strip.input))
            strip.stereo = false;

        // Asked only when the wish differs from the present link, so a change of trim or delay
        // does not touch the pairing.
        if (stereo != m.stereoLinks[(size_t)id / 2])
            requestStereoPair (id, stereo);
    }

    applyStrip (id);
}

void Console::forgetChannelDeck()
{
    pluginViews.rememberedStrip = -1;
    pluginViews.rememberedSlot = -1;
}

// The id indexes the model unchecked and must be valid. A strip that has no rack counts as empty.
bool Console::stripRackIsEmpty (int id) const
{
    const auto& strip = model().strips[(size_t)id];
    auto& e = *engine;

    auto empty = [] (const PluginSlot* slots)
    {
        for (int i = 0; i < numSlots; ++i)
            if (slots[i].load() != nullptr)
                return false;

        return true;
    };

    if (isInput (id))
        return empty (e.channelSlots[id]);
    if (id == master)
        return empty (e.masterSlots);

    const int rack = rackIndexForStrip (strip.kind, strip.index);
    return rack < 0 || empty (e.rackSlots[rack]);
}

//==============================================================================
// Top-bar actions.

void Console::pressStartAudio()
{
    auto& m = model();
    // The engine works on this copy of the button's state. Run state, pending device state and
    // button text are copied back afterwards; the busy flags and mute are input only.
    ConsoleAudioEngine::AudioButtonState state;
    state.scanBusy = m.scanBusy;
    state.rackBusy = m.rackBusy;
    state.muteAll = m.muteAll;
    state.pendingDeviceState = m.pendingDeviceState;
    state.audioRunning = m.audioRunning;
    state.buttonText = startAudioButton.getButtonText();

    engine->pressStartStop (state,
                            [] (const juce::String& error) {
                                Dialogs::show ({juce::MessageBoxIconType::WarningIcon, "Audio", error, {}});
                            });

    m.audioRunning = state.audioRunning;
    m.pendingDeviceState = state.pendingDeviceState;
    startAudioButton.setButtonText (state.buttonText);
}

const juce::String& Console::deviceChoice()
{
    auto& m = model();

    // A choice waiting in the engine replaces the model's pending device state; an empty answer
    // leaves the stored one.
    if (auto made = engine->takeDeviceChoiceMade(); made.isNotEmpty())
        m.pendingDeviceState = made;

    return m.pendingDeviceState;
}

// Needs to be called repeatedly, since it measures how long a loss lasts. The reason comes from
// the engine or, failing that, from one of two timeouts here: callbacks silent for too long, or a
// device no longer live for 200 ms. With no reason nothing is stopped.
void Console::followDeviceStop()
{
    auto& m = model();
    auto reason = engine->takeDeviceStopReason();

    bool silent = false;

    // What left the device closed (a page pick that failed, "<< none >>")
    // said nothing of its own: the header must not read AUDIO ON. A device
    // whose callbacks stopped (a frozen server) reads as off at once, and
    // audio comes back with the server; it is given up only as late as
    // work the server does not answer.
    if (m.audioRunning && !engine->isAudioStarting() && engine->callbackSilenceMs() >= ConsoleAudioEngine::silentAfterMs)
    {
        // Silence is timed by the engine, so the local count is cleared and starts afresh if the
        // device is later found closed.
        deviceLostSinceMs = -1.0;

        if (reason.isEmpty() && engine->callbackSilenceMs() >= ConsoleAudioEngine::silenceGiveUpMs)
        {
            reason = engine->deviceLossText();
            silent = true;
        }
    }
    else if (m.audioRunning && !engine->isAudioStarting() && !engine->isAudioLive())
    {
        const auto now = clock();

        // Starts the count at the first sighting, and again if the clock has gone backwards, which
        // would otherwise stretch the wait.
        if (deviceLostSinceMs < 0.0 || now < deviceLostSinceMs)
            deviceLostSinceMs = now;

        // First seen at 1000 ms, a loss is still ignored at 1100 and reported at 1200. If the
        // device is live again in between, the last branch clears the count.
        if (reason.isEmpty() && now - deviceLostSinceMs >= 200.0)
            reason = engine->deviceLossText();
    }
    else
    {
        deviceLostSinceMs = -1.0;
    }

    if (reason.isEmpty())
        return;

    deviceLostSinceMs = -1.0;
    ConsoleAudioEngine::AudioButtonState state;
    state.audioRunning = m.audioRunning;
    state.buttonText = startAudioButton.getButtonText();

    // The silence stop is used only when the timeout above supplied the reason. A reason the
    // engine gave itself takes the other stop, even if the callbacks are silent too.
    if (silent)
        engine->stopForSilence (state);
    else
        engine->stopAfterDeviceStopped (state);

    m.audioRunning = state.audioRunning;
    startAudioButton.setButtonText (state.buttonText);

    Dialogs::show ({juce::MessageBoxIconType::WarningIcon, "Audio", reason, {}});
}

bool Console::isAudioLive()
{
    return model().audioRunning && engine->isAudioLive();
}

void Console::toggleMuteAll()
{
    auto& m = model();
    m.muteAll = !m.muteAll;
    // The hold stays on while audio is stopped, so releasing mute all at that time does not lift
    // it.
    engine->engineHold.exchange (!m.audioRunning || m.muteAll);
    consoleButtons[muteAllButton]->setToggleState (m.muteAll, juce::dontSendNotification);
}

void Console::clearSolo()
{
    // The flag arrays are cleared directly, without setPfl, so both halves of a linked pair go off
    // in the same pass.
    auto& mix = engine->mixState;

    for (auto& flag : mix.inputPfl)
        flag.exchange (false);
    for (auto& flag : mix.groupPfl)
        flag.exchange (false);
    for (auto& flag : mix.busPfl)
        flag.exchange (false);
    for (auto& flag : mix.matrixPfl)
        flag.exchange (false);
}

} // namespace nativeUI
