// Windows the window manager frames late: while a console runs, JUCE's idea
// of where each of our top-level windows stands comes back to where the
// display has it, whichever window it is. Clicks aim by JUCE's idea.

#include "DesktopTools.h"
#include "TestSupport.h"
#include "ui/console/Console.h"
#include "ui/text/Dialogs.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/types.h>

using nativeUI::Console;

namespace
{
// The window manager of this test's display (the openbox started with our
// DISPLAY), paused by signal so that it frames a shown window only later; it
// always runs again when this goes.
class PausedWindowManager final
{
public:
    PausedWindowManager()
    {
        const auto display = "DISPLAY=" + juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).toStdString();

        for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
        {
            const auto dir = entry.getFile();

            // Files of /proc tell no size: read them as streams.
            if (!dir.getFileName().containsOnly ("0123456789") || read (dir.getChildFile ("comm")) != "openbox\n")
                continue;

            std::istringstream environ (read (dir.getChildFile ("environ")));

            for (std::string var; std::getline (environ, var, '\0');)
                if (var == display)
                    pid = dir.getFileName().getIntValue();
        }
    }

    ~PausedWindowManager() { resume(); }

    bool found() const noexcept { return pid > 0; }
    bool pause() { return pid > 0 && ::kill (pid, SIGSTOP) == 0; }
    void resume()
    {
        if (pid > 0)
            ::kill (pid, SIGCONT);
    }

private:
    static std::string read (const juce::File& file)
    {
        std::ifstream in (file.getFullPathName().toStdString(), std::ios::binary);
        return {std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>()};
    }

    pid_t pid = 0;
};

// Whether the display has the window framed by the window manager (not a
// bare child of the root) and mapped where JUCE has it.
bool framedWhereJuceHasIt (juce::Component& window)
{
    const auto id = velktest::windowIdOf (window);

    if (id.isEmpty())
        return false;

    const auto tree = velktest::runTool ({"xwininfo", "-id", id, "-tree"});
    const auto parent = tree.fromFirstOccurrenceOf ("Parent window id:", false, false).upToFirstOccurrenceOf ("\n", false, false);
    return parent.isNotEmpty() && !parent.contains ("(the root window)") && velktest::windowBounds (id) == window.getScreenBounds()
           && velktest::runTool ({"xwininfo", "-id", id}).contains ("IsViewable");
}

juce::String where (juce::Component* window)
{
    if (window == nullptr)
        return "the window is gone";

    return "JUCE has " + window->getScreenBounds().toString() + ", the display "
           + velktest::windowBounds (velktest::windowIdOf (*window)).toString();
}

juce::Component* shownDesktopWindow (const std::function<bool (juce::Component&)>& match)
{
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i); c != nullptr && c->isShowing() && match (*c))
            return c;

    return nullptr;
}
} // namespace

TEST (WindowPlacement, aWindowFramedLateEndsWhereTheDisplayHasItWithTheSizeAskedFor)
{
    ASSERT_TRUE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty()) << "needs the test display";
    PausedWindowManager wm;
    ASSERT_TRUE (wm.found()) << "no openbox on this display";

    Console console (false, nullptr);

    struct Case
    {
        const char* what;
        std::function<void()> show;
        std::function<bool (juce::Component&)> isIt;
        std::function<void()> close;
    };

    const Case cases[] = {
        {"an alert box", [] { nativeUI::Dialogs::show ({juce::MessageBoxIconType::WarningIcon, "Placement alert", "Jendela ini dipindah."}); },
         [] (juce::Component& c) { return c.getName() == "Placement alert"; },
         []
         {
             while (auto* modal = juce::ModalComponentManager::getInstance()->getModalComponent (0))
                 modal->exitModalState (0);
         }},
        {"the keyboard window", [&console] { console.showKeyboard(); },
         [&console] (juce::Component& c) { return &c == console.getKeyboardWindow(); },
         [&console]
         {
             if (auto* w = console.getKeyboardWindow())
                 w->setVisible (false);
         }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        // Shown while the window manager stands still: JUCE reads the place
        // of a window that is not framed yet, and the frame comes later.
        ASSERT_TRUE (wm.pause());
        c.show();
        juce::Component* found = nullptr;
        ASSERT_TRUE (velktest::pumpUntil ([&] { return (found = shownDesktopWindow (c.isIt)) != nullptr; }, 5000));
        juce::Component::SafePointer<juce::Component> window (found);
        const auto size = window->getBounds().getBottomRight() - window->getPosition();
        velktest::pump (300);
        wm.resume();
        EXPECT_TRUE (velktest::pumpUntil ([&] { return window != nullptr && framedWhereJuceHasIt (*window); }, 15000))
            << "shown: " << where (window);

        // No correction meanwhile takes back the size JUCE asked for.
        ASSERT_NE (window, nullptr);
        EXPECT_EQ (window->getBounds().getBottomRight() - window->getPosition(), size);

        c.close();
        velktest::pump (200);
    }
}
