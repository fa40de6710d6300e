/*
 * Shows one strip of the console and turns its controls into edits. wireControls() connects each
 * control to a change of the strip record followed by a console call, or to one of the actions set
 * from outside. In the other direction refresh() copies the record, the engine's meters and the
 * send-on-fader state into the controls without notification, so that showing a value never counts
 * as an edit. resized() decides by layer and deck view which of the upper controls are visible,
 * and the rack texts follow that visibility.
 */
#include "ui/console/Strip.h"

#include "engine/ConsoleAudioEngine.h"
#include "engine/FaderLaw.h"
#include "ui/console/Console.h"
#include "ui/console/ConsoleLayout.h"
#include "ui/widgets/ConsolePalette.h"
#include "ui/widgets/LayerBank.h"
#include "ui/widgets/StripSlots.h"

#include <cmath>

namespace nativeUI
{

namespace
{
bool isInput (int id) noexcept
{
    return id >= 0 && id < StripIds::numInputs;
}

juce::String levelText (float db)
{
    return juce::String (db, 1) + " dB";
}
} // namespace

// Undoes itemForInput(): item 1 gives input 0, 48 gives 47, 50 (PC L) gives 48 and 51 gives 49.
// Item 49 (NONE) and the 0 of an empty selection give -1.
int Strip::inputForItem (int itemId) noexcept
{
    if (itemId >= 1 && itemId <= 48)
        return itemId - 1;

    if (itemId == 50 || itemId == 51)
        return itemId - 2;

    return -1;
}

// The PC inputs skip one id because 49 is taken by NONE: input 47 becomes item 48, but input 48
// becomes item 50. All negative inputs show as NONE.
int Strip::itemForInput (int input) noexcept
{
    if (input < 0)
        return 49;

    return input < StripIds::numInputs ? input + 1 : input + 2;
}

Strip::Strip (Console& owner, int id, bool selected)
    : console (owner), stripId (id), selectedStrip (selected), clock ([] { return juce::Time::getMillisecondCounterHiRes(); })
{
    pan.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    pan.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    pan.setRange (-1.0, 1.0, 0.01);
    pan.setDoubleClickReturnValue (true, 0.0);

    name.setJustificationType (juce::Justification::centred);
    name.setFont (juce::Font (12.0f, juce::Font::bold));
    name.setEditable (true, true, false);

    level.setJustificationType (juce::Justification::centred);
    level.setFont (juce::Font (10.0f));
    level.setColour (juce::Label::textColourId, palette::accentColour);

    panCaption.setJustificationType (juce::Justification::centred);
    panCaption.setFont (juce::Font (8.0f));
    panCaption.setText ("PAN", juce::dontSendNotification);

    for (int n = 1; n <= StripIds::numInputs; ++n)
        source.addItem ("IN " + juce::String (n), n);

    source.addItem ("NONE", 49);
    source.addItem ("PC L", 50);
    source.addItem ("PC R", 51);

    if (!isInput (id))
        pfl.setButtonText ("AFL");

    for (auto* c :
         std::initializer_list<juce::Component*>{&name, &colour, &panCaption, &pan, &mute, &fader, &level, &pfl, &send, &mono, &source})
        addAndMakeVisible (c);

    for (int i = 0; i < (int)rack.size(); ++i)
    {
        // Strip and slot numbers must be in place before wireControls(), which copies each
        // button's slot into its callbacks.
        rack[(size_t)i].stripId = id;
        rack[(size_t)i].slot = i;
        addAndMakeVisible (rack[(size_t)i]);
    }

    wireControls();

    // Set without notification, as source.onChange is already wired and would apply the strip
    // during construction.
    source.setSelectedId (itemForInput (console.model().strips[(size_t)id].input), juce::dontSendNotification);
    pan.setEnabled (id < StripIds::mono);
    source.setEnabled (isInput (id));
    // The strips from master to phones and the FX strips have no listen button to press; refresh()
    // leaves their light alone as well.
    pfl.setEnabled (!(id >= StripIds::master && id <= StripIds::phones) && !(id >= StripIds::firstFx && id < StripIds::firstMatrix));

    refresh();
}

Strip::~Strip() = default;

void Strip::setActions (StripActions newActions)
{
    actions = std::move (newActions);

    // An empty text means that the feature exists. Otherwise the control is disabled and its
    // tooltip names what is missing.
    auto offer = [] (juce::Button& control, const juce::String& missing)
    {
        control.setEnabled (missing.isEmpty());
        control.setTooltip (missing.isEmpty() ? juce::String() : StripActions::notYetTooltip (missing));
    };

    offer (colour, actions.notYet.channelColour);

    for (auto& button : rack)
        offer (button, actions.notYet.rackSlots);

    // Asked again here because the answer depends on both the new actions and the send-on-fader
    // mode.
    refreshSendAvailability (faderSendIndex() < 0);
}

// Runs on every refresh(), so the tooltip is set only when it differs.
void Strip::refreshSendAvailability (bool opensSendPage)
{
    // In send-on-fader mode SEND toggles a send itself; otherwise it needs the page.
    const bool missing = opensSendPage && actions.notYet.sends.isNotEmpty();
    send.setEnabled (!missing);
    const auto tip = missing ? StripActions::notYetTooltip (actions.notYet.sends) : juce::String();

    if (send.getTooltip() != tip)
        send.setTooltip (tip);
}

void Strip::wireControls()
{
    // The deferred callbacks below hold this pointer and a plain id instead of the strip, since
    // the strip may be gone when they run.
    juce::Component::SafePointer<Console> safeConsole (&console);
    const int id = stripId;

    name.onEditorShow = [this]
    {
        // A DCA rename in progress is ended first; only then does this label become the rename
        // target.
        endDcaRename();
        console.model().selectedStrip = stripId;

        if (actions.setRenameTarget)
            actions.setRenameTarget (name);
    };

    name.onTextChange = [this]
    {
        // The name may come back changed. The label then takes the bounded text, so that it shows
        // exactly what the record stores.
        const auto text = boundedName (name.getText());

        if (text != name.getText())
            name.setText (text, juce::dontSendNotification);

        console.model().strips[(size_t)stripId].name = text;
        select();
    };

    colour.onClick = [this, safeConsole, id]
    {
        // The action is copied out and runs after the click has returned. It can thus rebuild the
        // strips without deleting this button inside its own callback.
        auto show = actions.showChannelColour;
        juce::MessageManager::callAsync (
            [safeConsole, show, id]
            {
                if (safeConsole != nullptr && show)
                    show (id);
            });
    };

    mute.onClick = [this]
    {
        auto& r = console.model().strips[(size_t)stripId];
        r.mute = !r.mute;
        console.applyStrip (stripId);
    };

    send.onClick = [this]
    {
        // Outside send-on-fader mode, or if this strip has no send to the chosen target, the index
        // is negative and SEND opens the page instead.
        const int k = faderSendIndex();

        if (k < 0)
        {
            if (actions.showSends)
                actions.showSends (stripId);

            return;
        }

        // A copy is flipped; the model changes through setSend(), with level and the other fields
        // passed on as they were.
        auto state = console.model().sends[(size_t)stripId][(size_t)k];
        state.on = !state.on;
        console.setSend (stripId, k, state);
    };

    pfl.onClick = [this]
    {
        // The listen state is asked only for inputs and for strips from the first group up; the
        // ids between them count as off.
        const bool current = (isInput (stripId) || stripId >= StripIds::firstGroup) && console.isPfl (stripId);
        console.setPfl (stripId, !current);
        refresh();
    };

    mono.onClick = [this]
    {
        auto& r = console.model().strips[(size_t)stripId];
        r.stereo = !r.stereo;
        console.applyStrip (stripId);
    };

    pan.onDragStart = [this]
    {
        endDcaRename();
        select();
    };

    pan.onValueChange = [this]
    {
        auto x = (float)pan.getValue();

        // A touch screen cannot hit the centre exactly: snap near it.
        if (std::abs (x) < 0.035f)
        {
            // 0.03 becomes 0 while 0.04 stays. The knob is moved without notification, otherwise
            // this callback would call itself.
            pan.setValue (0.0, juce::dontSendNotification);
            x = 0.0f;
        }

        console.model().strips[(size_t)stripId].pan = x;
        console.applyStrip (stripId);
    };

    fader.onTouch = [this]
    {
        endDcaRename();
        // The strip is selected before the console is told to follow, so the send-on-fader step
        // meets the new selection.
        select();
        console.followSendOnFaderSelection (stripId);

        if (actions.faderTouched)
            actions.faderTouched (stripId);
    };

    // The strip hands over the position in either mode and does not look at send on fader itself.
    fader.onValueChange = [this] (float value) { console.setFader (stripId, value); };

    source.onChange = [this]
    {
        auto& r = console.model().strips[(size_t)stripId];
        const int input = inputForItem (source.getSelectedId());
        r.input = input;

        // The same rule as in the routing deck: stereo needs an input with a right-hand partner.
        if (!hasRightHandPartner (input))
            r.stereo = false;

        console.applyStrip (stripId);
    };

    for (auto& button : rack)
    {
        // Copied by value for the callbacks, which then do not need the loop's button.
        const int slot = button.slot;

        button.onClick = [this, safeConsole, id, slot]
        {
            // Deferred for the same reason as the colour window. Bypass and move below run at
            // once, and their actions are called while the button is still in its own callback.
            auto open = actions.openRackSlot;
            juce::MessageManager::callAsync (
                [safeConsole, open, id, slot]
                {
                    if (safeConsole != nullptr && open)
                        open (id, slot);
                });
        };

        button.onBypass = [this, slot]
        {
            if (actions.toggleSlotBypass)
                actions.toggleSlotBypass (stripId, slot);
        };

        button.onMove = [this] (int from, int to)
        {
            if (actions.moveRack)
                actions.moveRack (stripId, from, to);
        };
    }
}

void Strip::select()
{
    auto& m = console.model();
    m.selectedStrip = stripId;
    console.getSelectedLabel().setText ("SELECTED\n" + m.strips[(size_t)stripId].name, juce::dontSendNotification);
    // The whole console is repainted, not just this strip: the strip selected before must lose its
    // accent border, which paint() draws from the model.
    console.repaint();
}

void Strip::endDcaRename()
{
    if (actions.endDcaRename)
        actions.endDcaRename();
}

// Index of the send that the fader drives, for use with the model's sends. Negative means none,
// either because the mode is off or because this strip has no matching send.
int Strip::faderSendIndex() const
{
    auto& sof = console.sendOnFader();

    if (!sof.active)
        return -1;

    return sof.faderSendIndex (stripId, console.sendTargets (stripId));
}

// The large copy of the selected strip never shows rack buttons, and the master strip does so only
// on the master layer. Other strips show them in the rack deck view of an ordinary layer, and on
// every layer that is not ordinary.
bool Strip::showsRackButtons() const
{
    const int layer = console.getCurrentLayer();

    if (selectedStrip || (stripId == StripIds::master && layer != Layers::master))
        return false;

    return !Layers::isOrdinary (layer) || console.getDeckView() == Console::rackDeck;
}

void Strip::resized()
{
    const int w = getWidth(), h = getHeight();
    const int layer = console.getCurrentLayer();
    // The layout is worked out from the console's size, not the strip's, so that all strips agree
    // on where the deck ends.
    const ConsoleLayout layout (console.getWidth(), console.getHeight(), layer, console.isChannelView(), console.getDeckView());
    // The large copy has no deck above it and starts at its upper edge.
    const int top = selectedStrip ? 0 : layout.deckHeight() + 2;

    const bool racks = showsRackButtons();

    for (int i = 0; i < (int)rack.size(); ++i)
    {
        rack[(size_t)i].setVisible (racks);
        // Slot 0 starts at 24 and slot 7 at 213, just below the row that mono or source uses.
        rack[(size_t)i].setBounds (2, 24 + 27 * i, w - 4, 25);
    }

    mono.setVisible (racks && stripId >= StripIds::firstGroup);
    mono.setBounds (2, 0, w - 4, 22);

    // Source and mono have the same place. They do not meet, as one is for inputs and the other
    // for strips from the first group up.
    source.setVisible (!selectedStrip && isInput (stripId) && (layer > 2 || console.getDeckView() == Console::rackDeck));
    source.setBounds (2, 0, w - 4, 22);

    name.setBounds (2, top, w - 4, 34);
    colour.setBounds (2, top + 35, w - 4, 20);
    colour.toFront (false);
    panCaption.setBounds (0, top + 55, w, 12);
    pan.setBounds (w / 2 - 22, top + 67, 44, 44);
    mute.setBounds (2, top + 113, w - 4, 26);
    // The fader takes what the fixed rows leave. With h = 700 and top = 2 it runs from 145 to 631,
    // two pixels above the level text at 633. It is never lower than 60.
    fader.setBounds (0, top + 143, w, juce::jmax (60, h - top - 212));
    level.setBounds (2, h - 67, w - 4, 20);
    pfl.setBounds (2, h - 44, w - 4, 21);
    send.setBounds (2, h - 21, w - 4, 21);
}

void Strip::paint (juce::Graphics& g)
{
    const auto left = stripId == StripIds::master ? juce::Colour (0xff334348) : juce::Colour (0xff162327);
    g.setGradientFill (juce::ColourGradient (left, 0.0f, 0.0f, juce::Colour (0xff080c0d), (float)getWidth(), 0.0f, false));
    g.fillAll();

    g.setColour (console.model().selectedStrip == stripId ? palette::accentColour : juce::Colour (0xff2b414a));
    g.drawRect (getLocalBounds(), 1);
}

// Each value is a separate atomic read, so left and right may stem from slightly different
// moments, which a meter can bear. The group, bus, FX and matrix arrays start at 0, hence the
// subtraction of the first id of each range.
Strip::Meter Strip::readMeter() const
{
    using namespace StripIds;
    const auto& mix = console.getEngine().mixState;
    const auto& r = console.model().strips[(size_t)stripId];

    if (isInput (stripId))
        return {mix.inputMeterL[stripId].load(), mix.inputMeterR[stripId].load(), r.stereo};
    if (stripId == master)
        return {mix.masterMeterL.load(), mix.masterMeterR.load(), true};
    if (stripId == phones)
        return {mix.monitorMeterL.load(), mix.monitorMeterR.load(), true};
    // Written in full because the plain name would mean this class's mono button.
    if (stripId == StripIds::mono)
        return {mix.monoMeter.load(), 0.0f, false};
    if (stripId >= firstGroup && stripId < firstBus)
    {
        const int k = stripId - firstGroup;
        return {mix.groupMeterL[k].load(), mix.groupMeterR[k].load(), mix.groupStereo[k].load()};
    }
    if (stripId >= firstBus && stripId < firstFx)
    {
        const int k = stripId - firstBus;
        return {mix.busMeterL[k].load(), mix.busMeterR[k].load(), mix.busStereo[k].load()};
    }
    if (stripId >= firstFx && stripId < firstMatrix)
    {
        const int k = stripId - firstFx;
        return {mix.fxMeterL[k].load(), mix.fxMeterR[k].load(), mix.fxStereo[k].load()};
    }
    if (stripId >= firstMatrix && stripId < numStrips)
    {
        const int k = stripId - firstMatrix;
        return {mix.matrixMeterL[k].load(), mix.matrixMeterR[k].load(), mix.matrixStereo[k].load()};
    }

    // An id outside all ranges shows a silent mono meter.
    return {};
}

bool Strip::isMemberOfMutedDca() const
{
    for (const auto& dca : console.model().dcas)
        if (dca.mute && dca.members[(size_t)stripId])
            return true;

    return false;
}

void Strip::refresh()
{
    auto& m = console.model();
    const auto& r = m.strips[(size_t)stripId];
    const bool input = isInput (stripId);

    const auto nameColour = juce::Colour::fromString (r.nameColour);

    // Setting a colour repaints the label, so it is done only on a real change.
    if (name.findColour (juce::Label::backgroundColourId) != nameColour)
        name.setColour (juce::Label::backgroundColourId, nameColour);

    if (input)
    {
        const int item = itemForInput (r.input);

        if (source.getSelectedId() != item)
            source.setSelectedId (item, juce::dontSendNotification);
    }

    // Links are kept per pair: strips 0 and 1 share entry 0, strips 2 and 3 entry 1. A linked
    // strip shows as stereo even if its own flag is off.
    const bool linked = input && m.stereoLinks[(size_t)stripId / 2];
    const bool stereo = r.stereo || linked;
    mono.setButtonText (stereo ? "STEREO" : "MONO");
    mono.setToggleState (stereo, juce::dontSendNotification);

    if (linked)
        panCaption.setText (stripId % 2 == 0 ? "PAN L" : "PAN R", juce::dontSendNotification);
    else
        panCaption.setText (std::abs (r.pan) < 0.0001f ? "C" : "PAN", juce::dontSendNotification);

    // A name being typed is left alone; otherwise the next tick would overwrite the user's text.
    if (!name.isBeingEdited() && name.getText() != r.name)
        name.setText (r.name, juce::dontSendNotification);

    pan.setValue (r.pan, juce::dontSendNotification);

    // The drawn position is kept within the fader's travel, while the record is not altered.
    const float position = juce::jlimit (0.0f, 100.0f, r.fader);

    if (fader.position != position)
    {
        fader.position = position;
        fader.repaint();
    }

    // Rebuilt only on change: the tick refreshes every strip 25 times a second.
    if (shownFader != r.fader)
    {
        shownFader = r.fader;
        level.setText (r.fader == 0.0f ? juce::String ("-inf dB") : levelText (faderPositionToDb (r.fader)), juce::dontSendNotification);
    }

    bool muteLit = r.mute;
    const char* sendText = "SEND";

    // Meters.
    fader.referenceScale = input;
    fader.referenceOffsetDb = 0.0f;
    const auto meter = readMeter();
    // Compared before the new values are stored, since afterwards there would be no difference
    // left to see.
    const bool meterChanged = meter.left != fader.leftLevel || meter.right != fader.rightLevel || meter.stereo != fader.stereo;
    fader.leftLevel = meter.left;
    fader.rightLevel = meter.right;
    fader.stereo = meter.stereo;

    if (input)
    {
        pfl.setToggleState (console.isPfl (stripId), juce::dontSendNotification);

        // A muted DCA mutes its member's feed: the member's MUTE blinks.
        if (!r.mute && isMemberOfMutedDca())
            muteLit = ((juce::int64)clock() / 350) % 2 == 0;
    }
    else if (stripId >= StripIds::firstGroup && !(stripId >= StripIds::firstFx && stripId < StripIds::firstMatrix))
    {
        pfl.setToggleState (console.isPfl (stripId), juce::dontSendNotification);
    }

    // Set once at the end, so the blink replaces the strip's own mute light only where it applies.
    // Each phase lasts 350 ms: at 700 ms the count is 2 and the light is on, at 1050 ms it is 3
    // and off.
    mute.setToggleState (muteLit, juce::dontSendNotification);

    // Send on fader: the fader drives one send of this strip, or nothing.
    bool sendOpensPage = true;

    if (!console.sendOnFader().active)
    {
        fader.setEnabled (true);
    }
    else
    {
        // From here on the strip's own level, set further up, is replaced by that of the send.
        const int k = faderSendIndex();
        // A strip without a matching send keeps its own position on show, but its fader cannot be
        // moved.
        fader.setEnabled (k >= 0);
        sendOpensPage = k < 0;

        if (k >= 0)
        {
            const auto& sendState = m.sends[(size_t)stripId][(size_t)k];
            // The send stores decibels, the fader works in positions from 0 to 100; levels beyond
            // the travel rest at its end.
            const float sendPosition = juce::jlimit (0.0f, 100.0f, dbToFaderPosition (sendState.db));

            if (fader.position != sendPosition)
            {
                fader.position = sendPosition;
                fader.repaint();
            }

            level.setText ((sendState.on ? "ON " : "OFF ") + levelText (sendState.db), juce::dontSendNotification);
            shownFader = -1.0f; // the own level shows again when the mode ends
            sendText = sendState.on ? "SEND ON" : "SEND OFF";
        }
    }

    send.setButtonText (sendText);
    refreshSendAvailability (sendOpensPage);

    if (meterChanged || meter.left > 0.0f || meter.right > 0.0f)
        fader.repaint();

    const double now = clock();

    // Rack texts are renewed at most four times a second. The start value of -1000 lets the first
    // refresh through even with a clock that begins at 0.
    if (now - lastRackRefreshMs >= 250.0)
    {
        lastRackRefreshMs = now;
        refreshRackTexts();
    }
}

void Strip::refreshRackTexts()
{
    const auto& r = console.model().strips[(size_t)stripId];
    // May be null for a strip without slots; the buttons then show as empty.
    auto* slots = slotsForStrip (console.getEngine(), r, stripId);

    for (int i = 0; i < (int)rack.size(); ++i)
    {
        auto& button = rack[(size_t)i];

        // Hidden buttons are skipped, so after they appear their text is brought up to date by the
        // next paced pass.
        if (!button.isVisible())
            continue;

        // Loaded once per slot, so that light and text describe the same instance even if the slot
        // changes in between.
        const auto instance = slots != nullptr ? slots[i].load() : nullptr;
        button.setToggleState (instance != nullptr && !r.bypass[(size_t)i], juce::dontSendNotification);
        // The held-back name is asked for only when the slot is empty.
        const auto text = stripRackButtonText (instance.get(), instance == nullptr ? console.heldBackName (stripId, i) : juce::String());

        if (button.getButtonText() != text)
            button.setButtonText (text);
    }
}

} // namespace nativeUI
