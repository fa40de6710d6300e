#pragma once

#include "ui/console/Console.h"
#include "ui/text/Dialogs.h"
#include "ui/text/PopupMenus.h"

#include <gtest/gtest.h>

#include <vector>

namespace velktest
{
// Answers the console's message boxes instead of showing them, and records a
// quit instead of ending the test process. Installed for its lifetime.
class DialogRecorder
{
public:
    DialogRecorder()
    {
        previousPresenter = nativeUI::Dialogs::setPresenter (
            [this] (const nativeUI::DialogRequest& request, std::function<void (int)> onResult)
            {
                requests.push_back (request);
                pending.push_back (std::move (onResult));
            });
        previousQuit = nativeUI::Dialogs::setQuitHandler ([this] { ++quits; });
    }

    ~DialogRecorder()
    {
        nativeUI::Dialogs::setPresenter (std::move (previousPresenter));
        nativeUI::Dialogs::setQuitHandler (std::move (previousQuit));
    }

    // Presses a button of the oldest unanswered box.
    void answer (int result)
    {
        auto callback = std::move (pending.front());
        pending.erase (pending.begin());

        if (callback)
            callback (result);
    }

    std::vector<nativeUI::DialogRequest> requests;
    std::vector<std::function<void (int)>> pending;
    int quits = 0;

private:
    nativeUI::Dialogs::Presenter previousPresenter;
    std::function<void()> previousQuit;
};

// Records the console's pop-up menus instead of showing them; a test reads
// the items and picks one. Installed for its lifetime.
class MenuRecorder
{
public:
    struct Item
    {
        int id = 0;
        juce::String text;
        bool enabled = false, ticked = false;
    };

    MenuRecorder()
    {
        previous = nativeUI::PopupMenus::setPresenter (
            [this] (const juce::PopupMenu& menu, const juce::PopupMenu::Options& options, std::function<void (int)> onResult)
            {
                std::vector<Item> items;

                for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
                {
                    const auto& i = it.getItem();
                    items.push_back ({i.itemID, i.text, i.isEnabled, i.isTicked});
                }

                menus.push_back (std::move (items));
                targets.push_back (options.getTargetComponent());
                pending.push_back (std::move (onResult));
            });
    }

    ~MenuRecorder() { nativeUI::PopupMenus::setPresenter (std::move (previous)); }

    // Picks an item of the newest menu (0 dismisses it).
    void pick (int id)
    {
        auto callback = std::move (pending.back());
        pending.pop_back();

        if (callback)
            callback (id);
    }

    std::vector<std::vector<Item>> menus;
    std::vector<juce::Component*> targets;
    std::vector<std::function<void (int)>> pending;

private:
    nativeUI::PopupMenus::Presenter previous;
};

// A non-persistent console whose tick runs on a clock the test sets, with its
// message boxes answered by the test.
class ClockedConsoleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        console.setClock ([this] { return now; });
    }

    void tickAt (double ms)
    {
        now = ms;
        console.timerCallback();
    }

    double now = 0.0;
    DialogRecorder dialogs;
    MenuRecorder menus;
    nativeUI::Console console{false, nullptr};
    nativeUI::MixerModel& m = console.model();
};
} // namespace velktest
