// The console's page window: presenting pages, the history behind BACK, the
// close hold, and the console's own top-bar buttons. Message thread.

#include "ui/console/Console.h"

#include "ui/widgets/ConsolePalette.h"
#include "ui/console/ConsoleSurface.h"
#include "ui/mixing/MeterOverviewWindow.h"
#include "ui/pages/RoutingDialog.h"
#include "ui/text/Dialogs.h"

namespace nativeUI
{

namespace
{
// Limit on the pages kept behind BACK; a 17th pushes out the oldest.
constexpr size_t maxPageHistory = 16;
// Added to clock() when the page window closes, to give the end of the hold.
constexpr double closeHoldMs = 750.0;
} // namespace

// Takes ownership of a page that is no longer wanted, hides it at once and destroys it from a
// later message. A null page is ignored.
void Console::retirePage (std::unique_ptr<juce::Component> page)
{
    if (page == nullptr)
        return;

    // The page may be running its own button's handler right now.
    page->setVisible (false);
    pageWindows.retired.push_back (std::move (page));

    juce::Component::SafePointer<Console> safe (this);
    juce::MessageManager::callAsync (
        [safe]
        {
            // One callback clears whatever has been retired by then; the callbacks queued after it
            // may find the list empty.
            if (safe != nullptr)
                safe->pageWindows.retired.clear();
        });
}

// Takes ownership of newPage and shows it in the single page window. The page shown until now goes
// on the back stack if its title differs; otherwise, or when going back, it is retired.
void Console::presentRouting (juce::Component* newPage, const juce::String& title)
{
    JUCE_ASSERT_MESSAGE_THREAD
    std::unique_ptr<juce::Component> page (newPage);
    jassert (page != nullptr);

    if (page == nullptr)
        return;

    // MIDI learn must not stay armed for a control on the page being left.
    disarmMidiLearn();

    const bool shown = pageWindows.window != nullptr && pageWindows.window->isVisible();

    // A root page, or a window that was closed, starts a new history, so BACK cannot lead to pages
    // from before.
    if (pageWindows.presentingRoot || !shown)
    {
        for (auto& entry : pageWindows.backStack)
            retirePage (std::move (entry.page));

        pageWindows.backStack.clear();
    }
    else if (!pageWindows.navigatingBack && pageWindows.window->getName() != title && pageWindows.window->getContentComponent() != nullptr)
    {
        auto* current = pageWindows.window->getContentComponent();
        // Setting the same content again as non-owned only drops the window's ownership. Without
        // it clearContentComponent would delete the page that the stack is about to keep.
        pageWindows.window->setContentNonOwned (current, false);
        pageWindows.window->clearContentComponent();
        // The page itself is stored, not a recipe for it, so BACK returns to it with its controls
        // as they were left.
        pageWindows.backStack.push_back ({std::unique_ptr<juce::Component> (current), pageWindows.window->getName()});

        if (pageWindows.backStack.size() > maxPageHistory)
        {
            retirePage (std::move (pageWindows.backStack.front().page));
            pageWindows.backStack.erase (pageWindows.backStack.begin());
        }
    }

    // The window is made once and reused; its title, look and handlers are set at each call.
    if (pageWindows.window == nullptr)
    {
        pageWindows.window = std::make_unique<RoutingDialog> (title, palette::backgroundColour);
        Dialogs::markKeyboardControl (pageWindows.window->getKeyboardButton());
    }

    pageWindows.window->setName (title);
    pageWindows.window->setLookAndFeel (&surface->getLook());

    juce::Component::SafePointer<Console> safe (this);
    pageWindows.window->getKeyboardButton().onClick = [safe]
    {
        if (safe != nullptr)
            safe->showKeyboard();
    };
    pageWindows.window->getBackButton().onClick = [safe]
    {
        // Never inside the click: the page may go with it.
        juce::MessageManager::callAsync (
            [safe]
            {
                if (safe != nullptr)
                    safe->previousPage();
            });
    };
    pageWindows.window->onClose = [safe]
    {
        if (safe == nullptr)
            return;

        safe->disarmMidiLearn();
        // The hold runs for closeHoldMs from the moment of closing.
        safe->pageWindows.customEditHoldUntil = safe->clock() + closeHoldMs;
    };

    // The page shown until now, when it was not stacked above.
    if (auto* current = pageWindows.window->getContentComponent(); current != nullptr && current != page.get())
    {
        // Ownership is taken back as above, so that the page is retired instead of being deleted
        // inside its own handler.
        pageWindows.window->setContentNonOwned (current, false);
        pageWindows.window->clearContentComponent();
        retirePage (std::unique_ptr<juce::Component> (current));
    }

    // Read before release() empties the pointer. A 1100 by 700 page asks for a window of 1108 by
    // 746.
    const int w = page->getWidth() + 8, h = page->getHeight() + 46;
    pageWindows.window->setContentOwned (page.release(), false);

    if (pageWindows.window->isVisible())
        centreShownPage (w, h);
    else
        pageWindows.window->centreAroundComponent (this, w, h);

    pageWindows.window->setAlwaysOnTop (true);
    pageWindows.window->setVisible (true);
    pageWindows.window->toFront (true);
}

void Console::centreShownPage (int w, int h)
{
    // A window shows with its frame's corner where it was centred
    // (PlacedWindow), so a shown one is centred the same way: its own corner
    // there would move it up by its title bar at every new page.
    auto& window = *pageWindows.window;
    const auto centre = localPointToGlobal (getLocalBounds().getCentre());
    // Centred on the console but kept 12 pixels inside the monitor area. For a centre at 960, 540
    // and a 1108 by 746 window the corner is 406, 167.
    auto placed = juce::Rectangle<int> (centre.x - w / 2, centre.y - h / 2, w, h).constrainedWithin (getParentMonitorArea().reduced (12, 12));

    // The frame size may not be known, in which case the position is left as computed.
    if (auto* peer = window.getPeer())
        if (const auto frame = peer->getFrameSizeIfPresent())
            placed.translate (frame->getLeft(), frame->getTop());

    window.setBounds (placed);
}

void Console::previousPage()
{
    JUCE_ASSERT_MESSAGE_THREAD
    disarmMidiLearn();

    // With no history BACK hides the window. The page stays as its content until the next
    // presentRouting retires it.
    if (pageWindows.backStack.empty())
    {
        if (pageWindows.window != nullptr)
            pageWindows.window->setVisible (false);

        return;
    }

    // Taken off the stack before it is presented, so the page is not also left in the history.
    auto entry = std::move (pageWindows.backStack.back());
    pageWindows.backStack.pop_back();

    // The flag keeps presentRouting from stacking the page being left, which is retired instead.
    // The earlier value is put back afterwards.
    const bool wasNavigatingBack = std::exchange (pageWindows.navigatingBack, true);
    presentRouting (entry.page.release(), entry.title);
    pageWindows.navigatingBack = wasNavigatingBack;
}

// Oldest first; the page now shown is not included.
juce::StringArray Console::getPageHistoryTitles() const
{
    juce::StringArray titles;

    for (auto& entry : pageWindows.backStack)
        titles.add (entry.title);

    return titles;
}

juce::DocumentWindow* Console::hostWindow() const
{
    // Null while the console is not inside a document window.
    return findParentComponentOfClass<juce::DocumentWindow>();
}

FunctionPageWindows Console::functionPageWindows() const
{
    FunctionPageWindows w;
    w.pageWindowVisible = pageWindows.window != nullptr && pageWindows.window->isVisible();
    // The title is given even when the window exists but is hidden, so read it together with
    // pageWindowVisible.
    w.pageWindowTitle = pageWindows.window != nullptr ? pageWindows.window->getName() : juce::String();
    w.keyboardVisible = keyboard.isOpen();
    w.metersVisible = mixingWindows.metersWindow != nullptr && mixingWindows.metersWindow->isVisible();
    w.sendsVisible = mixingWindows.sendsWindow != nullptr && mixingWindows.sendsWindow->isVisible();
    return w;
}

void Console::closeOwnedWindows()
{
    // Before the look they use goes with the surface.
    keyboard.close();
    // The window owns its content, so the shown page goes with it. Pages are destroyed at once
    // here, unlike in retirePage, so this must not run from a page's own handler.
    pageWindows.window.reset();
    pageWindows.backStack.clear();
    pageWindows.retired.clear();
}

juce::TextButton& Console::addConsoleButton (const juce::String& text, bool enabled, std::function<void()> onClick)
{
    // deckButtons owns the button; the returned reference is good for as long as it stays there.
    auto* button = deckButtons.add (new juce::TextButton (text));
    // The name places it on the top bar, whatever its text shows later.
    button->setName (text);
    button->setEnabled (enabled);
    button->onClick = std::move (onClick);
    addAndMakeVisible (button);
    return *button;
}

} // namespace nativeUI
