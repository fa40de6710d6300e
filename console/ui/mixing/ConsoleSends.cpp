// The send window, SEND ON FADER and the SEND LINKED pages. Message thread.

#include "ui/console/Console.h"

#include "ui/widgets/AssignmentBoxes.h"
#include "ui/console/ConsoleLayout.h"
#include "ui/console/ConsoleSurface.h"
#include "ui/text/PopupMenus.h"
#include "ui/widgets/RoutePanel.h"
#include "ui/mixing/SendLayers.h"
#include "ui/mixing/SendWindow.h"

namespace nativeUI
{

namespace
{
using namespace StripIds;

juce::String sendsTitle (const juce::String& stripName)
{
    // showSends sets this text and followSendsWindow compares against it, so both have to build it
    // here.
    return "SEND / " + stripName + " - ON/OFF mempertahankan level";
}
} // namespace

// Selects the strip and shows its sends, in the existing window if there is one. The pages are
// bound to one strip through the captured stripId, so another strip needs new SendLayers rather
// than a refresh.
void Console::showSends (int stripId)
{
    if (!juce::isPositiveAndBelow (stripId, numStrips))
        return;

    model().selectedStrip = stripId;
    // Recorded so that followSendsWindow sees the window and the selection agree and does not
    // build the pages again.
    mixingWindows.sendsWindowStrip = stripId;

    // The open tab is read before setContentOwned deletes the old pages, so that the new strip
    // opens on the same tab.
    juce::String previousTab;

    if (mixingWindows.sendsWindow != nullptr)
        if (auto* layers = dynamic_cast<SendLayers*> (mixingWindows.sendsWindow->getContentComponent()))
            previousTab = layers->currentTabName();

    juce::Component::SafePointer<Console> safe (this);
    auto get = [safe, stripId] (int i)
    {
        if (safe == nullptr || !juce::isPositiveAndBelow (i, numSendsPerStrip))
            return SendState{};

        return safe->model().sends[(size_t)stripId][(size_t)i];
    };
    // Changes go through setSend, while get reads the model directly.
    auto set = [safe, stripId] (int i, SendState s)
    {
        if (safe != nullptr)
            safe->setSend (stripId, i, s);
    };

    auto* layers = new SendLayers (sendTargets (stripId), get, set);

    if (previousTab.isNotEmpty())
        layers->showTab (previousTab);

    const auto title = sendsTitle (model().strips[(size_t)stripId].name);

    if (mixingWindows.sendsWindow != nullptr)
    {
        // The window keeps the place and size it has on screen when its content is replaced.
        const auto bounds = mixingWindows.sendsWindow->getBounds();
        mixingWindows.sendsWindow->setContentOwned (layers, false);
        mixingWindows.sendsWindow->setBounds (bounds);
        mixingWindows.sendsWindow->setName (title);
    }
    else
    {
        mixingWindows.sendsWindow = std::make_unique<SendWindow> (title);
        // JUCE does not take ownership of a look and feel, so the surface's look has to outlive
        // the window's use of it.
        mixingWindows.sendsWindow->setLookAndFeel (&surface->getLook());
        // Here the window takes its size from the content, and the next line centres it with that
        // size.
        mixingWindows.sendsWindow->setContentOwned (layers, true);
        mixingWindows.sendsWindow->centreWithSize (mixingWindows.sendsWindow->getWidth(), mixingWindows.sendsWindow->getHeight());
    }

    mixingWindows.sendsWindow->setAlwaysOnTop (true);
    mixingWindows.sendsWindow->setVisible (true);
}

void Console::followSendsWindow()
{
    // A visible send window follows the selection; its title follows renames.
    if (mixingWindows.sendsWindow == nullptr || !mixingWindows.sendsWindow->isVisible())
        return;

    const int selected = model().selectedStrip;

    // For a selection out of range showSends returns early, and the window stays with its last
    // strip, whose title is still kept up to date below.
    if (selected != mixingWindows.sendsWindowStrip)
        showSends (selected);

    if (juce::isPositiveAndBelow (mixingWindows.sendsWindowStrip, numStrips))
    {
        const auto title = sendsTitle (model().strips[(size_t)mixingWindows.sendsWindowStrip].name);

        if (mixingWindows.sendsWindow->getName() != title)
            mixingWindows.sendsWindow->setName (title);
    }
}

// Adds the three buttons and fills the destination box. The box's item ids run in strip order:
// 1-20 buses, 21-28 FX, 29-40 matrices, so strip firstBus + n has item id n + 1. The handlers
// below depend on this.
void Console::configureSendOnFader()
{
    mixingWindows.sendOnFaderButton = &addConsoleButton ("SEND ON FADER", true,
                                                         [this]
                                                         {
                                                             // The flag is flipped before the follow call, which
                                                             // returns at once while the mode is off. Switching
                                                             // on therefore takes over a selected bus, FX or
                                                             // matrix as the destination, and switching off
                                                             // leaves the destination alone.
                                                             mixingWindows.sendOnFader.active = !mixingWindows.sendOnFader.active;
                                                             followSendOnFaderSelection (model().selectedStrip);
                                                             mixingWindows.sendOnFaderButton->setToggleState (
                                                                 mixingWindows.sendOnFader.active, juce::dontSendNotification);
                                                             refreshStripViews (-1);
                                                         });

    mixingWindows.sendLinkedButton =
        &addConsoleButton ("SEND LINKED", true,
                           [this]
                           {
                               juce::PopupMenu menu;
                               menu.addItem (1, "SELECT BUSES", true, mixingWindows.sendOnFader.busMode);
                               menu.addItem (2, "SELECT CHANNELS", true, !mixingWindows.sendOnFader.busMode);

                               juce::Component::SafePointer<Console> safe (this);
                               PopupMenus::show (menu, juce::PopupMenu::Options().withTargetComponent (mixingWindows.sendLinkedButton),
                                                 [safe] (int result)
                                                 {
                                                     // A menu closed without a choice gives 0, which
                                                     // leaves the mode as it was.
                                                     if (safe == nullptr || (result != 1 && result != 2))
                                                         return;

                                                     safe->showSendLinked (result == 1);
                                                 });
                           });

    mixingWindows.clearLinkedButton = &addConsoleButton ("CLEAR LINKED", true, [this] { clearLinked(); });

    auto add = [this] (const char* kind, int count, int firstId)
    {
        for (int n = 1; n <= count; ++n)
            mixingWindows.sendOnFaderBox.addItem (juce::String (kind) + " " + juce::String (n), firstId + n - 1);
    };

    add ("BUS", numBuses, 1);
    add ("FX", numFx, 21);
    add ("MATRIX", numMatrices, 29);
    // Chosen without a notification and before onChange is assigned, so sendOnFader keeps its own
    // starting values.
    mixingWindows.sendOnFaderBox.setSelectedId (1, juce::dontSendNotification);
    addAndMakeVisible (mixingWindows.sendOnFaderBox);

    mixingWindows.sendOnFaderBox.onChange = [this]
    {
        const int id = mixingWindows.sendOnFaderBox.getSelectedId();

        // The box reports 0 when no item is selected.
        if (id < 1 || id > 40)
            return;

        auto& sof = mixingWindows.sendOnFader;
        // Splits the item id into a kind and an index from zero within that kind: id 23 is "fx"
        // with index 2, id 31 is "matrix" with index 2.
        sof.kind = id <= 20 ? "bus" : id <= 28 ? "fx" : "matrix";
        sof.index = id <= 20 ? id - 1 : id <= 28 ? id - 21 : id - 29;
        refreshStripViews (-1);
    };

    refreshStripViews (-1);
}

// Item index i, item id i + 1 and strip firstBus + i are the same destination, which needs buses,
// FX and matrices to have consecutive strip ids. Texts that already match are not touched.
void Console::refreshSendOnFaderNames()
{
    for (int i = 0; i < 40; ++i)
    {
        const auto& name = model().strips[(size_t)(firstBus + i)].name;

        if (mixingWindows.sendOnFaderBox.getItemText (i) != name)
            mixingWindows.sendOnFaderBox.changeItemText (i + 1, name);
    }
}

// Makes a selected bus, FX or matrix the send destination while SEND ON FADER is on; other strips
// leave it unchanged.
void Console::followSendOnFaderSelection (int stripId)
{
    if (!mixingWindows.sendOnFader.active || stripId < firstBus || stripId >= numStrips)
        return;

    // The names are renewed first, so the box shows the strip's current name when its item is
    // chosen.
    refreshSendOnFaderNames();
    // Strip firstBus + 20 chooses item 21, the first FX. No notification is sent, so onChange does
    // not run and followSelection sets the destination instead.
    mixingWindows.sendOnFaderBox.setSelectedId (stripId - firstBus + 1, juce::dontSendNotification);
    mixingWindows.sendOnFader.followSelection (stripId);
    refreshStripViews (-1);
}

int Console::sendOnFaderTarget (int stripId) const
{
    // The strip's target list is fetched at each call, so the answer is not cached and belongs to
    // this strip's own list.
    return mixingWindows.sendOnFader.targetIndex (sendTargets (stripId));
}

int Console::faderSendIndex (int stripId) const
{
    return mixingWindows.sendOnFader.faderSendIndex (stripId, sendTargets (stripId));
}

// Opening a page also switches the link mode to it, even if no box is changed afterwards.
void Console::showSendLinked (bool buses)
{
    mixingWindows.sendOnFader.busMode = buses;

    juce::StringArray labels;

    // For buses, box i is strip firstBus + i and entry i of linkedBuses; for channels, box i is
    // the strip id itself, and the list runs over all strips.
    for (int id = buses ? firstBus : 0; id < (buses ? firstFx : numStrips); ++id)
        labels.add (model().strips[(size_t)id].name);

    juce::Component::SafePointer<Console> safe (this);
    // The page keeps its own copy of buses instead of reading busMode, so it goes on showing and
    // editing the same list if the mode changes while it is open.
    auto get = [safe, buses] (int i)
    {
        if (safe == nullptr)
            return false;

        const auto& sof = safe->mixingWindows.sendOnFader;
        return buses ? juce::isPositiveAndBelow (i, numBuses) && sof.linkedBuses[(size_t)i]
                     : juce::isPositiveAndBelow (i, numStrips) && sof.linkedChannels[(size_t)i];
    };
    auto set = [safe, buses] (int i, bool on)
    {
        if (safe == nullptr)
            return;

        auto& sof = safe->mixingWindows.sendOnFader;

        if (buses && juce::isPositiveAndBelow (i, numBuses))
            sof.linkedBuses[(size_t)i] = on;
        else if (!buses && juce::isPositiveAndBelow (i, numStrips))
            sof.linkedChannels[(size_t)i] = on;

        // Links can change what a fader controls, so the strip views are renewed after each change
        // of a box.
        safe->refreshStripViews (-1);
    };

    auto* panel = new RoutePanel();
    panel->addRow (std::make_unique<AssignmentBoxes> (labels, get, set));
    panel->addRow (std::make_unique<juce::Label> ("", buses ? "satu channel -> bus terpilih. Referensi fader: bus terpilih nomor terkecil."
                                                            : "channel terpilih -> tujuan SEND ON FADER di toolbar."));
    presentRouting (panel, buses ? "SEND LINKED / SELECT BUSES" : "SEND LINKED / SELECT CHANNELS");
    refreshStripViews (-1);
}

// The layout is computed from the current size, layer and view flags and not stored, so this has
// to run again when one of them changes.
void Console::layoutMixControls()
{
    // The buttons are placed by their names with the other top-bar buttons.
    const ConsoleLayout layout (getWidth(), getHeight(), currentLayer, channelView, deckView);
    mixingWindows.sendOnFaderBox.setBounds (layout.topBar (ConsoleLayout::sendOnFaderDestination));
    mixingWindows.sendOnFaderBox.setVisible (layout.isTopBarControlShown (ConsoleLayout::sendOnFaderDestination));
}

} // namespace nativeUI
