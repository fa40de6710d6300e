// The MIDI dispatch: a surface message finds its row, resolves its strip,
// converts its value, guards against motor echoes and jumps, and ends in the
// console's own operations; or, while a learn is armed, addresses a row.
// Message thread.

#include "ui/console/Console.h"

#include "engine/ConsoleAudioEngine.h"
#include "engine/FaderLaw.h"
#include "ui/console/ConsoleSurface.h"
#include "ui/widgets/DcaStrip.h"
#include "ui/plugins/JogControls.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace nativeUI
{
namespace
{
// Milliseconds after a motor value is sent during which the same raw value coming back counts as
// its echo.
constexpr double echoWindowMs = 100.0;
constexpr double ledFlashMs = 250.0;

bool isStrip (int s) noexcept
{
    return s >= 0 && s < StripIds::numStrips;
}

// DCA ids follow directly after the strips. The code below turns such an id into a DCA index with
// s - 99, so numStrips has to stay 99 for both to agree.
bool isDca (int s) noexcept
{
    return s >= StripIds::numStrips && s < StripIds::numStrips + StripIds::numDcas;
}

// The unscaled number, compared with lastSent to spot an echo: 0-127 for a controller, 0-16383 for
// a pitch wheel, the velocity for a note. A note-on with velocity 0 counts as a release and gives
// 0.
int rawValue (const juce::MidiMessage& m)
{
    if (m.isController())
        return m.getControllerValue();

    if (m.isPitchWheel())
        return m.getPitchWheelValue();

    return m.isNoteOn (false) ? m.getVelocity() : 0;
}

// Runs the button's own handler directly, so a MIDI press follows the same path as a mouse click.
// A null button or an empty handler is ignored.
void click (juce::Button* button)
{
    if (button != nullptr && button->onClick)
        button->onClick();
}
} // namespace

bool Console::midiFine() const noexcept
{
    return midi.midiFineHold || midi.midiFineToggle;
}

void Console::handleMidiMessage (const juce::MidiMessage& message)
{
    if (midi.midiGeneric)
    {
        receiveGenericMidi (message);
        return;
    }

    // A fader must not act on the old bank while the new one waits.
    if (message.isPitchWheel() && message.getChannel() <= 9 && surface->getPendingBank().pending)
        return;

    if (message.isNoteOnOrOff() && message.getChannel() == 1)
    {
        const int note = message.getNoteNumber();

        // Touch notes 104-112 stand for faders 0-8 here and pitch channels 1-9 below, so note 106
        // is touched[2] and channel 3. They end here and reach no mapping row.
        if (note >= 104 && note <= 112)
        {
            const bool down = message.isNoteOn (false);
            midiSurface.touched[(size_t)(note - 104)] = down;

            // On release the motor goes back to the console's position.
            if (!down)
                for (auto& row : midi.xTouchMappings.rows)
                    if (row.type == GenericMidiMapping::pitchBend && row.channel == note - 103)
                        row.lastSent = -1;

            return;
        }

        const bool bankKey = note == 46 || note == 47 || note == 91 || note == 92;

        // A bank change under a resting finger would put another strip on that fader, so these
        // keys are dropped while any fader is touched.
        if (bankKey && std::find (midiSurface.touched.begin(), midiSurface.touched.end(), true) != midiSurface.touched.end())
            return;
    }

    // The template's rows stand in for the user's for this one message; each
    // table keeps its own run-time fields. No learn in MCU mode.
    std::swap (midi.genericMappings.rows, midi.xTouchMappings.rows);
    // receiveGenericMidi swallows every message while learnTarget is 0 or more, so an armed learn
    // is parked at -1 for this call and put back afterwards.
    const int armed = std::exchange (midi.genericMappings.learnTarget, -1);
    receiveGenericMidi (message);
    midi.genericMappings.learnTarget = armed;
    std::swap (midi.genericMappings.rows, midi.xTouchMappings.rows);
}

void Console::receiveGenericMidi (const juce::MidiMessage& message)
{
    if (midi.midiEditorHooks.showRx)
        midi.midiEditorHooks.showRx ("RX / " + message.getDescription());

    // While a learn is armed every message stops here, whether learn accepts it or not, so the
    // control being learned does not also move the mixer.
    if (midi.genericMappings.learnTarget >= 0)
    {
        if (midi.genericMappings.learn (message))
            finishMidiLearn();

        return;
    }

    const auto address = midiAddress (message);

    // Generic mode tracks fader touch here and then carries on, so a touch note can also have a
    // row of its own.
    if (address.type == GenericMidiMapping::note && address.channel == 1 && address.number >= 104 && address.number <= 112)
        midiSurface.touched[(size_t)(address.number - 104)] = message.isNoteOn (false);

    auto* found = midi.genericMappings.find (address);

    if (found == nullptr)
        return;

    auto& row = *found;

    // Action 76 offers the message to the plug-in parameter first. When no editor is shown the
    // call returns false, and the row goes on as a channel fader through effectiveMapping.
    if (row.action == 76 && jogSelectedParameter (row, message))
        return;

    int s = mappingTarget (row);

    // A held button releases the strip it was pressed on. If the bank or the selection moves
    // between press and release, mappingTarget would now name another strip and the first would
    // stay muted or soloed.
    if (row.button == 1 && row.heldTarget >= 0)
        s = row.heldTarget;

    if (s < 0 || s >= StripIds::numStrips + StripIds::numDcas)
        return;

    // The row now points at another strip, after a bank or selection change for instance. Its
    // earlier pickup belonged to the old strip's value, so takeover starts again.
    if (s != row.lastTarget)
    {
        row.lastTarget = s;
        row.pickedUp = false;
        row.pickupLast = row.pickupValue = -1.0f;
    }

    const int raw = rawValue (message);
    const bool continuous = continuousAction (row.action);

    // The surface echoing the motor position just sent.
    if (continuous && row.feedback == 1 && raw == row.lastSent && clock() - row.lastSentTime < echoWindowMs)
        return;

    // e carries the resolved action, slot and parameter. row is still passed along because the
    // run-time state, such as pickup, pressed and heldTarget, lives in the table's row and not in
    // this copy.
    const auto e = effectiveMapping (row);
    const int a = e.action;
    const float current = mappingValue (row, s);
    float value = row.toValue (message, current);

    // Fine mode keeps a tenth of the movement: from 50, a turn that would give 52 gives 50.2.
    if (row.isRelative() && midiFine())
        value = juce::jlimit (0.0f, 100.0f, current + (value - current) * 0.1f);

    if (continuous)
        runContinuousMidiAction (row, e, s, value, current);
    else
        runButtonMidiAction (row, e, s, message, value);

    juce::ignoreUnused (a);
}

bool Console::jogSelectedParameter (const GenericMidiMapping& row, const juce::MidiMessage& message)
{
    auto* owner = model().editorSurfaceOwner != nullptr ? model().editorSurfaceOwner : this;
    const int layer = owner->getCurrentLayer();
    // Returning false hands the message back to the caller. Layers 3, 9 and 10 of the channel deck
    // count as having no editor on screen.
    const bool editorShown = owner->isChannelView() || (owner->getDeckView() == channelDeck && layer != 3 && layer != 9 && layer != 10);

    if (!editorShown)
        return false;

    auto& parameter = owner->getJogControls().parameter();
    const auto info = parameter.selectedParameterInfo();

    // A plug-in editor on screen takes the jog whole, even with nothing to move.
    if (!info.isObject() || !(bool)info["automatable"])
        return true;

    // The parameter is normalised to 0-1 while row.toValue works in 0-100, so it is scaled up here
    // and back down in setNormalisedValue below.
    const float current = (float)(double)info["value"] * 100.0f;
    float value = row.toValue (message, current);

    if (row.isRelative())
    {
        const float delta = value - current;
        const int steps = (int)info["steps"];

        // A parameter with 2 to 99 steps moves exactly one step per message, whatever the size of
        // the turn; a smaller move could round back to the same step. With 5 steps one message is
        // worth 25, so 50 becomes 75.
        if (steps >= 2 && steps <= 99 && delta != 0.0f)
            value = current + (delta > 0.0f ? 1.0f : -1.0f) * 100.0f / (float)(steps - 1);
        else if (midiFine())
            value = current + delta * 0.1f;
    }

    parameter.setNormalisedValue ((int)info["index"], juce::jlimit (0.0f, 1.0f, value / 100.0f));
    return true;
}

void Console::runContinuousMidiAction (GenericMidiMapping& row, const GenericMidiMapping& e, int s, float value, float current)
{
    juce::ignoreUnused (current);

    // Mode 0 is soft takeover: nothing is written until pickup accepts the control's position
    // against the console's current value, which prevents a jump.
    if (row.mode == 0 && !row.pickup (value, mappingValue (row, s)))
        return;

    auto& m = model();

    // A DCA takes just the fader action from a continuous control; other actions are dropped.
    if (isDca (s))
    {
        if (e.action == 1)
        {
            m.dcas[(size_t)(s - 99)].fader = value;
            applyDca (s - 99);
            refreshDcaStrips();
        }

        return;
    }

    auto& strip = m.strips[(size_t)s];

    switch (e.action)
    {
    case 1:
        setFader (s, value);
        break;
    case 2:
        // Maps 0-100 to -1..+1: 0 is hard left, 50 is centre, 100 is hard right.
        strip.pan = value / 50.0f - 1.0f;
        applyStrip (s);
        refreshStripViews (s);
        break;
    case 33:
        // Maps 0-100 to -24..+24 dB, so 50 gives 50 * 0.48 - 24 = 0 dB.
        strip.trim = value * 0.48f - 24.0f;
        applyStrip (s);
        refreshStripViews (s);
        break;
    case 37:
        if (auto instance = engine->slotInstance (strip.kind, strip.index, e.slot))
        {
            const auto& parameters = instance->getParameters();

            // The index comes from the mapping, not from the loaded plug-in, so it may lie past
            // the end of this plug-in's list; the message then does nothing.
            if (e.parameter < parameters.size())
            {
                auto* p = parameters[e.parameter];
                p->beginChangeGesture();
                p->setValueNotifyingHost (value / 100.0f);
                p->endChangeGesture();
            }
        }
        break;
    case 80:
        midiHeadAmpGain (row, s, value, current);
        break;
    default:
    {
        const int i = sendOnFaderTarget (s);

        if (i >= 0)
        {
            // Works on a copy and changes the level alone, so the other settings of the send go
            // back unchanged through setSend.
            auto send = m.sends[(size_t)s][(size_t)i];
            send.db = faderPositionToDb (value);
            setSend (s, i, send);
        }
        break;
    }
    }
}

void Console::midiHeadAmpGain (const GenericMidiMapping& row, int s, float value, float current)
{
    if (s >= StripIds::numInputs)
        return;

    followHeadAmpSource (s);

    if (!hasHeadAmp (s))
    {
        setStatus ("HA unavailable / configure HA and input patch");
        return;
    }

    const auto [lo, hi] = headAmpRange();
    float gain = 0.0f;

    if (!row.isRelative())
    {
        gain = lo + (hi - lo) * value / 100.0f;
    }
    else
    {
        // A relative turn adds dB to the stored gain instead of scaling the range. A movement of 2
        // adds 5 dB on a MIDI stagebox and 1 dB elsewhere, clamped to lo..hi.
        const float step = headAmp().isMidiStagebox() ? 2.5f : 0.5f;
        gain = juce::jlimit (lo, hi, model().headAmpGain[(size_t)s] + step * (value - current));
    }

    if (!setHeadAmpGain (s, gain))
        setStatus ("HA TX failed / check controller");
}

void Console::runButtonMidiAction (GenericMidiMapping& row, const GenericMidiMapping& e, int s, const juce::MidiMessage& message,
                                   float value)
{
    bool p = false;

    // For a note, invert swaps the roles, so the release acts as the press. Other message types
    // count as pressed from 50 upwards.
    if (row.type == GenericMidiMapping::note)
        p = message.isNoteOn (false) != row.invert;
    else
        p = value >= 50.0f;

    // The state is stored before any early return, so a repeated press message shows no new edge
    // and cannot toggle twice.
    const bool old = row.pressed;
    const bool edge = p && !old;
    row.pressed = p;
    const int a = e.action;

    // These two actions need the release as well as the press, so each change is passed on.
    if (a == 59 || a == 77)
    {
        if (p != old)
            runExtendedMidiAction (row, s, p);

        return;
    }

    const bool holdRow = row.button == 1 && (a == 3 || a == 4);

    if (holdRow)
    {
        if (p == old)
            return;

        // Remembered for the release, which receiveGenericMidi sends to this strip, and cleared
        // once the release has arrived.
        row.heldTarget = p ? s : -1;

        if (edge)
            row.ledUntil = clock() + ledFlashMs;
    }
    else
    {
        if (!edge)
            return;

        row.ledUntil = clock() + ledFlashMs;
    }

    if (a >= 38)
    {
        runExtendedMidiAction (row, s, p);
        return;
    }

    auto& m = model();

    if (isStrip (s) && (a == 3 || a == 4 || a == 34 || a == 35 || a == 36))
    {
        auto& strip = m.strips[(size_t)s];

        if (a == 3)
            strip.mute = holdRow ? p : !strip.mute;
        else if (a == 34)
            strip.polarity = !strip.polarity;
        else if (a == 35)
            strip.assignLr = !strip.assignLr;

        if (a == 4)
        {
            // These ranges have no PFL, so the button does nothing on them.
            const bool noPfl = (s >= StripIds::master && s <= StripIds::phones) || (s >= StripIds::firstFx && s < StripIds::firstMatrix);

            if (!noPfl)
                setPfl (s, holdRow ? p : !isPfl (s));
        }
        else if (a == 36)
        {
            toggleSlotBypass (s, e.slot);
        }
        else
        {
            applyStrip (s);
            refreshStripViews (s);
        }

        return;
    }

    if (isDca (s) && a == 3)
    {
        auto& dca = m.dcas[(size_t)(s - 99)];
        dca.mute = holdRow ? p : !dca.mute;
        applyDca (s - 99);
        refreshDcaStrips();
        return;
    }

    switch (a)
    {
    case 6:
        tap();
        break;
    case 7:
        // The caller has already limited s to strips and DCAs, so the else branch can index dcas.
        // Selecting a strip clears the DCA selection with -1.
        if (isStrip (s))
        {
            midi.midiSelectedDca = -1;
            selectChannel (s);
        }
        else
        {
            midi.midiSelectedDca = s - 99;
            selectedLabel.setText ("SELECTED\n" + m.dcas[(size_t)midi.midiSelectedDca].name, juce::dontSendNotification);
        }
        break;
    case 8:
    case 9:
        moveMidiBank (a == 8 ? -1 : 1);
        break;
    case 10:
        click (mixingWindows.sendOnFaderButton);
        break;
    case 11:
        click (consoleButtons[clearSoloButton]);
        break;
    default:
        postMidiAction (a, s);
        break;
    }
}

int Console::mappingTarget (const GenericMidiMapping& row) const
{
    const auto& m = model();
    const bool fixedEncoder = row.type == GenericMidiMapping::controlChange && row.channel == 1 && row.number >= 16 && row.number <= 18;

    // CC 16-18 on channel 1 follow the selected strip in every encoder mode. The other encoders do
    // so in mode 3, where they edit that strip's plug-in.
    if (row.action == 75 && (fixedEncoder || midi.midiEncoderMode == 3))
        return m.selectedStrip;

    if (row.target == 107)
        return m.selectedStrip;

    if (row.target >= 0 && row.target <= 106)
        return row.target;

    if (row.target >= 108 && row.target <= 115)
    {
        // Targets 108-115 are eight places in the current bank. With bankOffset 8, target 110
        // reads index 10; a place past the end gives -1, which the caller drops.
        const int index = midiSurface.bankOffset + row.target - 108;
        return index >= 0 && index < (int)midi.midiBankStrips.size() ? midi.midiBankStrips[(size_t)index] : -1;
    }

    return -1;
}

GenericMidiMapping Console::effectiveMapping (const GenericMidiMapping& row) const
{
    auto e = row;

    if (row.action == 75)
    {
        const bool fixedEncoder = row.type == GenericMidiMapping::controlChange && row.channel == 1 && row.number >= 16 && row.number <= 18;

        if (fixedEncoder)
        {
            // CC 16 becomes head amp gain, 17 trim and 18 pan, matching the selected strip that
            // mappingTarget returns for them.
            e.action = row.number == 16 ? 80 : (row.number == 17 ? 33 : 2);
            e.target = 107;
        }
        else
        {
            // Indexed by encoder mode: pan, trim, send, plug-in parameter, head amp gain.
            static constexpr int modeActions[] = {2, 33, 5, 37, 80};
            const int mode = juce::jlimit (0, 4, midi.midiEncoderMode);
            e.action = modeActions[mode];

            if (mode == 3)
            {
                e.slot = model().selectedSlot;
                // The CC number picks the parameter, so CC 19 edits parameter 3 of the selected
                // slot.
                e.parameter = juce::jlimit (0, 7, row.number - 16);
            }
        }
    }
    else if (row.action == 76)
    {
        e.action = 1;
    }

    return e;
}

} // namespace nativeUI
