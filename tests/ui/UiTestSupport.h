#pragma once

#include "ui/Console.h"
#include "ui/Dialogs.h"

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
    nativeUI::Console console { false, nullptr };
    nativeUI::MixerModel& m = console.model();
};
} // namespace velktest
