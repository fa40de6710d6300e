// The console's page window: presenting pages, the history behind BACK, the
// close hold, and the console's own top-bar buttons. Message thread.

#include "ui/console/Console.h"

#include "ui/widgets/ConsolePalette.h"
#include "ui/console/ConsoleSurface.h"
#include "ui/mixing/MeterOverviewWindow.h"
#include "ui/pages/RoutingDialog.h"

namespace nativeUI
{

namespace
{
constexpr size_t maxPageHistory = 16;
constexpr double closeHoldMs = 750.0;
} // namespace

void Console::retirePage (std::unique_ptr<juce::Component> page)
{
    if (page == nullptr)
        return;

    // The page may be running its own button's handler right now.
    page->setVisible (false);
    retiredPages.push_back (std::move (page));

    juce::Component::SafePointer<Console> safe (this);
    juce::MessageManager::callAsync (
        [safe]
        {
            if (safe != nullptr)
                safe->retiredPages.clear();
        });
}

void Console::presentRouting (juce::Component* newPage, const juce::String& title)
{
    JUCE_ASSERT_MESSAGE_THREAD
    std::unique_ptr<juce::Component> page (newPage);
    jassert (page != nullptr);

    if (page == nullptr)
        return;

    disarmMidiLearn();

    const bool shown = pageWindow != nullptr && pageWindow->isVisible();

    if (presentingRootPage || !shown)
    {
        for (auto& entry : pageBackStack)
            retirePage (std::move (entry.page));

        pageBackStack.clear();
    }
    else if (!navigatingBack && pageWindow->getName() != title && pageWindow->getContentComponent() != nullptr)
    {
        auto* current = pageWindow->getContentComponent();
        pageWindow->setContentNonOwned (current, false);
        pageWindow->clearContentComponent();
        pageBackStack.push_back ({std::unique_ptr<juce::Component> (current), pageWindow->getName()});

        if (pageBackStack.size() > maxPageHistory)
        {
            retirePage (std::move (pageBackStack.front().page));
            pageBackStack.erase (pageBackStack.begin());
        }
    }

    if (pageWindow == nullptr)
        pageWindow = std::make_unique<RoutingDialog> (title, palette::backgroundColour);

    pageWindow->setName (title);
    pageWindow->setLookAndFeel (&surface->getLook());

    juce::Component::SafePointer<Console> safe (this);
    pageWindow->getKeyboardButton().onClick = [safe]
    {
        if (safe != nullptr)
            safe->showKeyboard();
    };
    pageWindow->getBackButton().onClick = [safe]
    {
        // Never inside the click: the page may go with it.
        juce::MessageManager::callAsync (
            [safe]
            {
                if (safe != nullptr)
                    safe->previousPage();
            });
    };
    pageWindow->onClose = [safe]
    {
        if (safe == nullptr)
            return;

        safe->disarmMidiLearn();
        safe->customEditHoldUntil = safe->clock() + closeHoldMs;
    };

    // The page shown until now, when it was not stacked above.
    if (auto* current = pageWindow->getContentComponent(); current != nullptr && current != page.get())
    {
        pageWindow->setContentNonOwned (current, false);
        pageWindow->clearContentComponent();
        retirePage (std::unique_ptr<juce::Component> (current));
    }

    const int w = page->getWidth() + 8, h = page->getHeight() + 46;
    pageWindow->setContentOwned (page.release(), false);
    pageWindow->centreAroundComponent (this, w, h);
    pageWindow->setAlwaysOnTop (true);
    pageWindow->setVisible (true);
    pageWindow->toFront (true);
}

void Console::previousPage()
{
    JUCE_ASSERT_MESSAGE_THREAD
    disarmMidiLearn();

    if (pageBackStack.empty())
    {
        if (pageWindow != nullptr)
            pageWindow->setVisible (false);

        return;
    }

    auto entry = std::move (pageBackStack.back());
    pageBackStack.pop_back();

    const bool wasNavigatingBack = std::exchange (navigatingBack, true);
    presentRouting (entry.page.release(), entry.title);
    navigatingBack = wasNavigatingBack;
}

juce::StringArray Console::getPageHistoryTitles() const
{
    juce::StringArray titles;

    for (auto& entry : pageBackStack)
        titles.add (entry.title);

    return titles;
}

juce::DocumentWindow* Console::hostWindow() const
{
    return findParentComponentOfClass<juce::DocumentWindow>();
}

FunctionPageWindows Console::functionPageWindows() const
{
    FunctionPageWindows w;
    w.pageWindowVisible = pageWindow != nullptr && pageWindow->isVisible();
    w.pageWindowTitle = pageWindow != nullptr ? pageWindow->getName() : juce::String();
    w.keyboardVisible = keyboardWindow != nullptr && keyboardWindow->isVisible();
    w.metersVisible = metersWindow != nullptr && metersWindow->isVisible();
    w.sendsVisible = sendsWindow != nullptr && sendsWindow->isVisible();
    return w;
}

void Console::closeOwnedWindows()
{
    // Before the look they use goes with the surface.
    keyboardWindow.reset();
    pageWindow.reset();
    pageBackStack.clear();
    retiredPages.clear();
}

juce::TextButton& Console::addConsoleButton (const juce::String& text, bool enabled, std::function<void()> onClick)
{
    auto* button = deckButtons.add (new juce::TextButton (text));
    // The name places it on the top bar, whatever its text shows later.
    button->setName (text);
    button->setEnabled (enabled);
    button->onClick = std::move (onClick);
    addAndMakeVisible (button);
    return *button;
}

} // namespace nativeUI
