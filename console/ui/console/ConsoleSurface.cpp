/*
 * Creates, places and updates the child components of a console. rebuild() discards what belongs
 * to the old layer or view, makes new strips from the model, then fills the rack buttons and calls
 * layout(). layout() places everything and ends in layoutDeck(), which makes the input panels and
 * routing decks when they are first shown. refresh() only brings existing components up to date
 * with the model. Deck panels and routing decks are matched to strips by index, so these lists
 * must be cleared together. User input leaves through the console's methods or the stored strip
 * actions.
 */
#include "ui/console/ConsoleSurface.h"

#include "engine/ConsoleAudioEngine.h"
#include "ui/console/Console.h"
#include "ui/widgets/ConsoleBackdrop.h"
#include "ui/console/RoutingDeck.h"
#include "ui/widgets/StripSlots.h"
#include "ui/widgets/UserKeyLabels.h"

namespace nativeUI
{

namespace
{
// The last of these places, 16, belongs to the master.
constexpr int numPlaces = ConsoleLayout::numStripPlaces;
} // namespace

// The rack buttons and the input panel are members that live as long as the surface. They join the
// console hidden, and the layout methods decide when they show.
ConsoleSurface::ConsoleSurface (Console& owner) : console (owner)
{
    look.setConsoleColours();
    // The console keeps only a pointer to look, so the destructor has to take it back.
    console.setLookAndFeel (&look);

    for (int i = 0; i < (int)rackButtons.size(); ++i)
    {
        auto& button = rackButtons[(size_t)i];
        // The slot number never changes; refreshRack() sets the strip the button stands for.
        button.slot = i;
        console.addChildComponent (button);
    }

    console.addChildComponent (inputPanel);
    wireConsoleControls();
}

ConsoleSurface::~ConsoleSurface()
{
    // The strips and decks hold callbacks that capture this surface, so they go before its other
    // members do.
    routingDecks.clear();
    deckPanels.clear();
    strips.clear();
    largeStrip.reset();
    assignButtons.clear();
    // Must happen while look still exists, or the console would be left pointing at a destroyed
    // object.
    console.setLookAndFeel (nullptr);
}

void ConsoleSurface::wireConsoleControls()
{
    // The console's own panel acts on whatever strip is selected.
    inputPanel.onChange = [this] (int source, float trim, float delay, bool polarity, bool stereo)
    {
        // Read at the time of the change, since this one panel serves each strip in turn as the
        // selection moves.
        const int s = console.model().selectedStrip;
        console.inputPanelChanged (s, source, trim, delay, polarity, stereo);
        // Reads the model back, so the panel shows what was stored rather than what was typed.
        syncInputPanel (inputPanel, s);
    };

    juce::Component::SafePointer<Console> safeConsole (&console);

    for (auto& button : rackButtons)
    {
        button.onClick = [this, safeConsole, &button]
        {
            auto open = stripActions.openRackSlot;
            // The action, strip and slot are copied now, because refreshRack() may give the button
            // another strip before the message runs.
            const int id = button.stripId, slot = button.slot;
            // The rack opens only after the click handler has returned, so whatever opening does
            // to the buttons cannot happen inside their own click.
            juce::MessageManager::callAsync (
                [safeConsole, open, id, slot]
                {
                    if (safeConsole != nullptr && open)
                        open (id, slot);
                });
        };

        button.onBypass = [this, &button]
        {
            if (stripActions.toggleSlotBypass)
                stripActions.toggleSlotBypass (button.stripId, button.slot);
        };

        button.onMove = [this, &button] (int from, int to)
        {
            if (stripActions.moveRack)
                stripActions.moveRack (button.stripId, from, to);
        };
    }
}

void ConsoleSurface::setStripActions (StripActions actions)
{
    // Stored before the loops, because actionsForStrips() builds its copies from this member.
    // Strips made later get theirs in addStrip().
    stripActions = std::move (actions);

    for (auto& strip : strips)
        strip->setActions (actionsForStrips());

    if (largeStrip != nullptr)
        largeStrip->setActions (actionsForStrips());

    const auto& missing = stripActions.notYet.rackSlots;

    for (auto& button : rackButtons)
    {
        // A non-empty text means the rack entries are not available: the buttons are disabled and
        // the text goes into their tooltip.
        button.setEnabled (missing.isEmpty());
        button.setTooltip (missing.isEmpty() ? juce::String() : StripActions::notYetTooltip (missing));
    }
}

// Built anew on each call from the console's present size and view, so no stored geometry can go
// stale.
ConsoleLayout ConsoleSurface::currentLayout() const
{
    return {console.getWidth(), console.getHeight(), console.getCurrentLayer(), console.isChannelView(), console.getDeckView()};
}

bool ConsoleSurface::isChannelDeckShown() const
{
    return console.isChannelView() || currentLayout().showsDeck (Console::channelDeck);
}

std::vector<int> ConsoleSurface::stripIdsForLayer() const
{
    return Layers::stripIdsForLayer (console.getCurrentLayer());
}

void ConsoleSurface::queueLayerBank()
{
    // The channel view shows one strip and no layer, so the bank stays as it was.
    if (console.isChannelView())
        return;

    const int layer = console.getCurrentLayer();
    const int page = console.getCustomPage();
    const auto list = Layers::bankList (layer, console.model().customPages[(size_t)page]);

    // The primary's bank, also for a layer chosen on the second monitor.
    bankOffer.queue (layer, page, list, console.model().selectedStrip, *primaryBank);
}

StripActions ConsoleSurface::actionsForStrips() const
{
    // A fader touched on screen takes over from the surface's remembered selection.
    auto actions = stripActions;
    // Wraps the stored action instead of replacing it: the remembered selection is cleared first,
    // then the original runs if there is one. The lambda captures this surface, so a strip must
    // not outlive it.
    actions.faderTouched = [this, touched = stripActions.faderTouched] (int stripId)
    {
        primaryBank->selectedStrip = -1;

        if (touched)
            touched (stripId);
    };
    return actions;
}

Strip& ConsoleSurface::addStrip (int stripId, bool large)
{
    // The strip is owned here and not by the console. The returned reference is good only until
    // the next rebuild(), or for the large strip until it is replaced.
    auto strip = std::make_unique<Strip> (console, stripId, large);
    strip->setActions (actionsForStrips());
    console.addAndMakeVisible (*strip);

    if (large)
    {
        largeStrip = std::move (strip);
        return *largeStrip;
    }

    strips.push_back (std::move (strip));
    return *strips.back();
}

// Destroys every strip and deck, so a reference to one of them must not be kept across this call.
void ConsoleSurface::rebuild()
{
    queueLayerBank();

    // layoutDeck() fills these lists only when they are empty; panels left over here would go on
    // editing the strips of the old layer.
    routingDecks.clear();
    deckPanels.clear();
    strips.clear();
    largeStrip.reset();
    assignButtons.clear();
    stripPlaces.clear();
    dcaPlaces.clear();

    auto& m = console.model();
    const int layer = console.getCurrentLayer();

    if (!console.isChannelView())
    {
        if (layer == Layers::custom)
        {
            const auto& page = m.customPages[(size_t)console.getCustomPage()];

            for (int i = 0; i < numPlaces; ++i)
            {
                // Place 16 shows the master whatever the page holds.
                const int n = i == 16 ? StripIds::master : page[(size_t)i];

                // A page value is read by range: negative is an empty place, values from
                // firstDcaTarget up are DCAs, and values below numStrips are strips. Anything else
                // shows nothing.
                if (n < 0)
                {
                    auto* button = assignButtons.add (new juce::TextButton ("+ ASSIGN"));
                    button->onClick = [this]
                    {
                        if (onEditCustom)
                            onEditCustom();
                    };
                    console.addAndMakeVisible (button);
                }
                else if (n >= Layers::firstDcaTarget && n < Layers::firstDcaTarget + StripIds::numDcas)
                {
                    // The pair is the DCA's index and then its place on the page.
                    dcaPlaces.emplace_back (n - Layers::firstDcaTarget, i);
                }
                else if (n < StripIds::numStrips)
                {
                    addStrip (n, false);
                    // Keeps the place beside the strip of the same index. With strips at places 0
                    // and 2 and the rest empty, the list becomes 0, 2, 16, the last being the
                    // master.
                    stripPlaces.push_back (i);
                }
            }
        }
        else if (layer == Layers::linkDca)
        {
            for (int d = 0; d < StripIds::numDcas; ++d)
                dcaPlaces.emplace_back (d, d);
        }

        // Strips added here have no entry in stripPlaces, so layout() passes -1 and
        // Layers::stripPlace works from the layer and index.
        for (int id : stripIdsForLayer())
            addStrip (id, false);
    }
    else
    {
        // The list of ordinary strips stays empty in this view, so the loops over it do nothing.
        addStrip (m.selectedStrip, true);
    }

    console.getSelectedLabel().setText ("SELECTED\n" + m.strips[(size_t)m.selectedStrip].name, juce::dontSendNotification);

    refreshRack();
    layout();
    // New strips are added on top of the existing children, so the buttons have to be raised again
    // after each rebuild.
    bringConsoleButtonsToFront();
    console.repaint();
}

void ConsoleSurface::bringConsoleButtonsToFront()
{
    for (int i = 0; i < Console::numConsoleButtons; ++i)
        console.consoleButton (i).toFront (false);
}

void ConsoleSurface::replaceLargeStrip (int stripId)
{
    // The old strip goes first: its fader must not keep the keyboard focus.
    largeStrip.reset();
    // This does not place the new strip; layoutChannelView() gives it its bounds.
    addStrip (stripId, true);
    bringConsoleButtonsToFront();
    // Reads the model's selectedStrip, not stripId, so the selection must be set before this
    // method is called.
    refreshRack();
}

void ConsoleSurface::repaintStripsShowing (int stripId)
{
    // Does not stop at the first match, so a strip placed twice on a custom page is repainted in
    // both places.
    for (auto& strip : strips)
        if (strip->getStripId() == stripId)
            strip->repaint();

    if (largeStrip != nullptr && largeStrip->getStripId() == stripId)
        largeStrip->repaint();
}

// The index counts entries of dcaPlaces, not DCAs. On the custom page a DCA is as narrow as one of
// the 17 places; elsewhere the DCAs divide the whole strip area.
juce::Rectangle<int> ConsoleSurface::dcaBounds (size_t index) const
{
    const auto layout = currentLayout();
    const bool custom = console.getCurrentLayer() == Layers::custom;
    return layout.dcaPlace (dcaPlaces[index].second, custom ? numPlaces : StripIds::numDcas);
}

void ConsoleSurface::layout()
{
    const auto layout = currentLayout();
    const int layer = console.getCurrentLayer();

    layoutTopBar (layout);

    for (size_t i = 0; i < strips.size(); ++i)
    {
        const int place = Layers::stripPlace (layer, (int)i, strips[i]->getStripId(), i < stripPlaces.size() ? stripPlaces[i] : -1);
        strips[i]->setBounds (layout.stripPlace (place));
    }

    // "+ ASSIGN" buttons take the empty places of the page in order.
    if (layer == Layers::custom && !console.isChannelView())
    {
        const auto& page = console.model().customPages[(size_t)console.getCustomPage()];
        int next = 0;

        // Visits the places in the order rebuild() made the buttons: with places 2 and 5 empty,
        // button 0 goes to 2 and button 1 to 5. The size test covers a page with more empty places
        // than buttons.
        for (int i = 0; i < 16 && next < assignButtons.size(); ++i)
            if (page[(size_t)i] < 0)
                assignButtons[next++]->setBounds (layout.assignPlace (i));
    }

    layoutColumns (layout);
    layoutChannelView (layout);
    console.getStatusLabel().setBounds (layout.statusLine());
    // Must follow layoutChannelView(), which hides the input panel and rack buttons in the mixer
    // view; the channel deck then shows them again at its own positions.
    layoutDeck();
}

void ConsoleSurface::layoutTopBar (const ConsoleLayout& layout)
{
    using L = ConsoleLayout;
    const std::pair<L::TopBarControl, juce::Component*> controls[] = {
        {L::selectedLabel, &console.getSelectedLabel()},
        {L::mixTitle, &console.consoleButton (Console::titleButton)},
        {L::talk, &console.consoleButton (Console::talkButton)},
        {L::clearSolo, &console.consoleButton (Console::clearSoloButton)},
        {L::tap, &console.consoleButton (Console::tapButton)},
        {L::tempo, &console.consoleButton (Console::tempoButton)},
        {L::show, &console.consoleButton (Console::showButton)},
        {L::patch, &console.consoleButton (Console::patchButton)},
        {L::audioStatus, &console.getCpuLabel()},
        {L::startAudio, &console.getStartAudioButton()},
        {L::muteAll, &console.consoleButton (Console::muteAllButton)},
        {L::keyboard, &console.consoleButton (Console::keyboardButton)},
        {L::fullSize, &console.getFullSizeButton()},
    };

    for (const auto& [control, component] : controls)
    {
        component->setBounds (layout.topBar (control));
        component->setVisible (layout.isTopBarControlShown (control));
    }

    for (auto* button : console.getDeckButtons())
    {
        // These buttons are found by component name; one that is not in the table returns -1 and
        // keeps its bounds and visibility.
        const int control = ConsoleLayout::topBarControlNamed (button->getName());

        if (control >= 0)
        {
            button->setBounds (layout.topBar ((L::TopBarControl)control));
            button->setVisible (layout.isTopBarControlShown ((L::TopBarControl)control));
        }
    }

    auto& selected = console.getSelectedLabel();
    // Text grows with the window width: 12 points at 1440 become 16 at 1920.
    selected.setFont (juce::Font (12.0f * layout.scale(), juce::Font::bold));
    selected.setColour (juce::Label::textColourId, juce::Colour (0xff58e6e0));
    selected.setColour (juce::Label::backgroundColourId, juce::Colour (0xff102b33));
    selected.setColour (juce::Label::outlineColourId, juce::Colour (0xff35818a));
    console.getCpuLabel().setFont (juce::Font (10.0f * layout.scale()));
}

void ConsoleSurface::layoutColumns (const ConsoleLayout& layout)
{
    const bool columns = layout.showsColumns();
    const int layer = console.getCurrentLayer();

    auto& keysButton = console.getUserKeysButton();
    keysButton.setBounds (layout.userKeysButton());
    keysButton.setVisible (columns);

    for (int n = 0; n < StripIds::numUserKeys; ++n)
    {
        auto& key = console.consoleButton (Console::firstUserKeyButton + n);
        key.setBounds (layout.userKey (n));
        key.setVisible (columns);
    }

    for (int j = 0; j < ConsoleLayout::numColumnButtons; ++j)
    {
        // Column positions past the last layer go to the second tap button, which is also why the
        // toggle state below is set for layers only.
        auto& button = console.consoleButton (j < Layers::numLayers ? Console::firstLayerButton + j : Console::secondTapButton);
        button.setBounds (layout.columnButton (j));
        button.setVisible (columns);

        if (j < Layers::numLayers)
            button.setToggleState (layer == j, juce::dontSendNotification);
    }

    for (int i = 0; i < ConsoleLayout::numDeckButtons; ++i)
    {
        auto& button = console.consoleButton (Console::firstDeckButton + i);
        button.setBounds (layout.deckButton (i));
        button.setVisible (layout.showsDeckButtons());
        button.setToggleState (console.getDeckView() == i, juce::dontSendNotification);
    }
}

void ConsoleSurface::layoutChannelView (const ConsoleLayout& layout)
{
    const bool channelView = console.isChannelView();
    // This is the channel view's area; layoutDeck() overwrites it while the channel deck is shown.
    editorArea = layout.editorArea();

    if (largeStrip != nullptr)
        largeStrip->setBounds (layout.largeStrip());

    inputPanel.setVisible (channelView);
    inputPanel.setBounds (layout.inputPanel());

    if (channelView)
        syncInputPanel (inputPanel, console.model().selectedStrip);

    for (int i = 0; i < (int)rackButtons.size(); ++i)
    {
        auto& button = rackButtons[(size_t)i];
        button.setVisible (channelView);
        // Drops the font size that the channel deck sets on the same buttons.
        button.getProperties().remove ("fontSize");
        button.setBounds (layout.rackButton (i));
    }
}

void ConsoleSurface::layoutDeck()
{
    const auto layout = currentLayout();
    const bool showInputs = layout.showsDeck (Console::inputDeck);
    const bool showChannel = layout.showsDeck (Console::channelDeck);
    const int d = layout.deckHeight();

    // Attaches the background on the first call only; later calls find it already there.
    if (deckBackground.getParentComponent() != &console)
        console.addChildComponent (deckBackground);

    deckBackground.setVisible (showChannel);
    deckBackground.setBounds (layout.deckBackground());
    // Raised first, so the input panel and rack buttons raised at the end of this method lie above
    // it.
    deckBackground.toFront (false);

    // The deck strips are every strip before the master at place 16.
    const size_t deckStrips = strips.empty() ? 0 : strips.size() - 1;

    if (showInputs && deckPanels.isEmpty())
    {
        // With 17 strips this makes 16 panels. With none, as in the channel view, the count is 0,
        // because subtracting 1 from an unsigned 0 would wrap to a huge number.
        for (size_t i = 0; i < deckStrips; ++i)
        {
            const int id = strips[i]->getStripId();
            auto* panel = deckPanels.add (new InputPanel());
            panel->title.setText (console.model().strips[(size_t)id].name, juce::dontSendNotification);
            // Each deck panel stays with the strip it was made for, so the id is captured and not
            // read from the selection.
            panel->onChange = [this, id] (int source, float trim, float delay, bool polarity, bool stereo)
            { console.inputPanelChanged (id, source, trim, delay, polarity, stereo); };
            console.addChildComponent (panel);
        }
    }

    const bool showRouting = layout.showsDeck (Console::routingDeck);

    // Made on first use, then only hidden and shown until rebuild() clears them.
    if (showRouting && routingDecks.isEmpty())
    {
        for (size_t i = 0; i < deckStrips; ++i)
        {
            auto* deck = routingDecks.add (new Console::RoutingDeck (console, strips[i]->getStripId()));
            deck->onShowSends = [this] (int id)
            {
                if (stripActions.showSends)
                    stripActions.showSends (id);
            };
            console.addChildComponent (deck);
        }
    }

    for (int i = 0; i < routingDecks.size() && (size_t)i < strips.size(); ++i)
    {
        auto* deck = routingDecks[i];
        deck->setVisible (showRouting);
        const auto& strip = *strips[(size_t)i];
        // The 238 is the height deckHeight() gives for decks that do not grow.
        deck->setBounds (strip.getX(), ConsoleLayout::stripTop, strip.getWidth(), 238);
    }

    for (int i = 0; i < deckPanels.size() && (size_t)i < strips.size(); ++i)
    {
        auto* panel = deckPanels[i];
        panel->setVisible (showInputs);

        // Hidden panels are neither placed nor filled; they catch up here when the deck is shown
        // again.
        if (showInputs)
        {
            const auto& strip = *strips[(size_t)i];
            panel->setBounds (strip.getX(), ConsoleLayout::stripTop, strip.getWidth(), d);
            syncInputPanel (*panel, strip.getStripId());
        }
    }

    if (!showChannel)
        return;

    // From here the channel deck borrows the panel, rack buttons and editor area that the channel
    // view also uses.
    inputPanel.setVisible (true);
    inputPanel.setBounds (layout.deckInputPanel());
    syncInputPanel (inputPanel, console.model().selectedStrip);

    for (int i = 0; i < (int)rackButtons.size(); ++i)
    {
        auto& button = rackButtons[(size_t)i];
        button.setVisible (true);
        button.getProperties().set ("fontSize", 14);
        button.setBounds (layout.deckRackButton (i));
    }

    editorArea = layout.deckEditorArea();
    inputPanel.toFront (false);

    for (auto& button : rackButtons)
        button.toFront (false);
}

void ConsoleSurface::paint (juce::Graphics& g) const
{
    ConsoleBackdrop backdrop;
    backdrop.width = console.getWidth();
    backdrop.height = console.getHeight();
    backdrop.channelView = console.isChannelView();
    backdrop.selectedLabel = console.getSelectedLabel().getBounds();
    backdrop.layerButtonText = Layers::buttonText (console.getCurrentLayer());
    backdrop.selectedStripName = console.model().strips[(size_t)console.model().selectedStrip].name;
    // Comes from the last layout pass, so a changed view must be laid out before it is painted.
    backdrop.editorArea = editorArea;
    backdrop.busy = console.model().rackBusy;
    backdrop.paint (g);
}

void ConsoleSurface::syncInputPanel (InputPanel& panel, int stripId)
{
    panel.syncChannel (inputPanelRecord (console.model(), stripId));
}

void ConsoleSurface::refreshRack()
{
    auto& m = console.model();
    const int s = m.selectedStrip;
    const auto& record = m.strips[(size_t)s];
    // May be null, in which case each slot below is treated as empty.
    auto* slots = slotsForStrip (console.getEngine(), record, s);

    for (int i = 0; i < (int)rackButtons.size(); ++i)
    {
        auto& button = rackButtons[(size_t)i];
        button.stripId = s;
        // Loaded once per slot, so the button's text and its lit state describe the same instance.
        const auto instance = slots != nullptr ? slots[i].load() : nullptr;
        // Only an empty slot is asked for a held-back name, so a loaded instance takes precedence.
        const auto held = instance == nullptr ? console.heldBackName (s, i) : juce::String();
        button.setButtonText (consoleRackButtonText (i, instance.get(), held));
        // Lit means loaded and not bypassed.
        button.setToggleState (instance != nullptr && !record.bypass[(size_t)i], juce::dontSendNotification);
    }
}

void ConsoleSurface::refreshUserKeys()
{
    auto& m = console.model();

    for (int n = 0; n < StripIds::numUserKeys; ++n)
    {
        // The key number passed on counts from 1, while the stored keys count from 0.
        const auto face = userKeyFace (n + 1, m.userKeys[(size_t)n], m);
        auto& key = console.consoleButton (Console::firstUserKeyButton + n);
        key.setButtonText (face.text);
        key.setToggleState (face.lit, juce::dontSendNotification);
    }
}

void ConsoleSurface::refreshStereoButton()
{
    auto& m = console.model();

    auto show = [&m] (InputPanel& panel, int id)
    {
        // Inputs take the state of their pair, so strips 4 and 5 both show link 2; other strips
        // have a stereo flag of their own.
        const bool on = id < StripIds::numInputs ? m.stereoLinks[(size_t)id / 2] : m.strips[(size_t)id].stereo;
        panel.mono.setButtonText (on ? "STEREO" : "MONO");
        panel.mono.setToggleState (on, juce::dontSendNotification);
    };

    show (inputPanel, m.selectedStrip);

    for (int i = 0; i < deckPanels.size() && (size_t)i < strips.size(); ++i)
        show (*deckPanels[i], strips[(size_t)i]->getStripId());
}

void ConsoleSurface::refreshStrips()
{
    // SEND LINKED lights, and CLEAR LINKED has work, only while something is linked.
    const bool linked = console.sendOnFader().anyLinked();

    // Either button may be absent, so both pointers are tested.
    if (auto* button = console.getSendLinkedButton())
        button->setToggleState (linked, juce::dontSendNotification);

    if (auto* button = console.getClearLinkedButton())
        button->setEnabled (linked);

    for (auto& strip : strips)
        strip->refresh();

    if (largeStrip != nullptr)
        largeStrip->refresh();
}

// Leaves the SEND LINKED and CLEAR LINKED buttons alone; a change to the links needs
// refreshStrips().
void ConsoleSurface::refreshStrip (int stripId)
{
    for (auto& strip : strips)
        if (strip->getStripId() == stripId)
            strip->refresh();

    if (largeStrip != nullptr && largeStrip->getStripId() == stripId)
        largeStrip->refresh();
}

// Neither adds nor removes strips and does not touch the rack buttons: a new layer needs
// rebuild(), and a changed rack needs refreshRack().
void ConsoleSurface::refresh()
{
    const auto& m = console.model();
    refreshStereoButton();

    // Skipped while the panel is hidden, since the layout methods fill it when they show it.
    if (isChannelDeckShown())
        syncInputPanel (inputPanel, m.selectedStrip);

    for (int i = 0; i < deckPanels.size() && (size_t)i < strips.size(); ++i)
    {
        const int id = strips[(size_t)i]->getStripId();
        syncInputPanel (*deckPanels[i], id);

        // A rename shows on the deck panel's title too.
        auto& title = deckPanels[i]->title;

        if (title.getText() != m.strips[(size_t)id].name)
            title.setText (m.strips[(size_t)id].name, juce::dontSendNotification);
    }

    for (auto* deck : routingDecks)
        if (deck->isVisible())
            deck->refresh();

    refreshUserKeys();
    refreshStrips();
}

} // namespace nativeUI
