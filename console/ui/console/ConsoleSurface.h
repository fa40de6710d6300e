#pragma once

#include "ui/console/Console.h"
#include "ui/console/ConsoleLayout.h"
#include "ui/widgets/ConsoleLook.h"
#include "ui/widgets/DeckBackground.h"
#include "ui/widgets/InputPanel.h"
#include "ui/widgets/LayerBank.h"
#include "ui/widgets/RackButton.h"
#include "ui/console/Strip.h"
#include "ui/widgets/StripActions.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <vector>

namespace nativeUI
{
class Console;

// The console's surface: the strips of the current layer, the "+ ASSIGN"
// places of a custom page, the large selected strip of the channel view, the
// console's input panel and rack buttons, the INPUT and CHANNEL decks, the
// console look, and where all of these and the console's own controls sit.
// The console owns one and forwards its rebuild, layout, paint and tick
// refresh to it. DCA strips, routing decks and the editor row have their own
// owners; the surface keeps their places for them.
//
// Message thread only.
class ConsoleSurface final
{
public:
    explicit ConsoleSurface (Console& console);
    ~ConsoleSurface();

    // Features outside the surface that strips and rack buttons reach.
    void setStripActions (StripActions actions);
    std::function<void()> onEditCustom;

    // The primary console's pending MIDI surface bank (a secondary console
    // points at its host's).
    void setPrimaryBank (PendingSurfaceBank* bank) noexcept { primaryBank = bank != nullptr ? bank : &ownBank; }
    PendingSurfaceBank& getPendingBank() noexcept { return *primaryBank; }

    std::vector<int> stripIdsForLayer() const;
    void queueLayerBank();
    // The second monitor showing the primary's layer has nothing new to offer.
    void takeBankOfferFrom (const ConsoleSurface& other) { bankOffer = other.bankOffer; }

    // Recreates the components of the current layer, view and deck view, and lays out.
    void rebuild();
    // The channel view's large strip, for a new selection.
    void replaceLargeStrip (int stripId);
    // The selection frame moved: the strips that show this id paint again.
    void repaintStripsShowing (int stripId);
    // Places every control for the console's size, layer and view.
    void layout();
    void layoutDeck();
    void paint (juce::Graphics&) const;

    // The tick's refresh of strips, panels, user keys and stereo buttons.
    void refresh();
    void refreshStrips();
    void refreshStrip (int stripId);
    void refreshRack();
    void refreshUserKeys();
    void refreshStereoButton();
    void syncInputPanel (InputPanel& panel, int stripId);

    // Whether the CHANNEL deck or the channel view shows the selected strip's rack.
    bool isChannelDeckShown() const;

    ConsoleLook& getLook() noexcept { return look; }
    const std::vector<std::unique_ptr<Strip>>& getStrips() const noexcept { return strips; }
    const std::vector<int>& getStripPlaces() const noexcept { return stripPlaces; }
    // DCA strips to come, by DCA number and place.
    const std::vector<std::pair<int, int>>& getDcaPlaces() const noexcept { return dcaPlaces; }
    juce::Rectangle<int> dcaBounds (size_t index) const;
    const juce::OwnedArray<juce::TextButton>& getAssignButtons() const noexcept { return assignButtons; }
    Strip* getLargeStrip() const noexcept { return largeStrip.get(); }
    InputPanel& getInputPanel() noexcept { return inputPanel; }
    std::array<RackButton, 8>& getRackButtons() noexcept { return rackButtons; }
    DeckBackground& getDeckBackground() noexcept { return deckBackground; }
    const juce::OwnedArray<InputPanel>& getDeckPanels() const noexcept { return deckPanels; }
    const juce::OwnedArray<Console::RoutingDeck>& getRoutingDecks() const noexcept { return routingDecks; }
    juce::Rectangle<int> getEditorArea() const noexcept { return editorArea; }

private:
    ConsoleLayout currentLayout() const;
    void layoutTopBar (const ConsoleLayout&);
    void layoutColumns (const ConsoleLayout&);
    void layoutChannelView (const ConsoleLayout&);
    void wireConsoleControls();
    void bringConsoleButtonsToFront();
    Strip& addStrip (int stripId, bool large);
    StripActions actionsForStrips() const;

    Console& console;
    ConsoleLook look;
    StripActions stripActions;
    LayerBankOffer bankOffer;
    PendingSurfaceBank ownBank;
    PendingSurfaceBank* primaryBank = &ownBank;

    std::vector<std::unique_ptr<Strip>> strips;
    std::vector<int> stripPlaces;
    std::vector<std::pair<int, int>> dcaPlaces;
    juce::OwnedArray<juce::TextButton> assignButtons;
    std::unique_ptr<Strip> largeStrip;
    juce::OwnedArray<InputPanel> deckPanels;
    juce::OwnedArray<Console::RoutingDeck> routingDecks;

    InputPanel inputPanel;
    std::array<RackButton, 8> rackButtons;
    DeckBackground deckBackground;
    juce::Rectangle<int> editorArea;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConsoleSurface)
};

} // namespace nativeUI
