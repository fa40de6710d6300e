// Windows the window manager frames late: while a console runs, JUCE's idea
// of where each of our top-level windows stands comes back to where the
// display has it, whichever window it is. Clicks aim by JUCE's idea. And
// every kind of window of ours, closed and opened again, comes back where it
// was or where it is placed at each opening, never later than it was closed.

#include "DesktopTools.h"
#include "PluginLoading.h"
#include "TestSupport.h"
#include "ui/console/ChannelColourDialog.h"
#include "ui/console/CompleteConsoleWindow.h"
#include "ui/console/Console.h"
#include "ui/mixing/MeterOverviewWindow.h"
#include "ui/mixing/SendWindow.h"
#include "ui/pages/RoutingDialog.h"
#include "ui/plugins/NativePluginWindow.h"
#include "ui/text/Dialogs.h"
#include "ui/text/KeyboardWindow.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <juce_gui_basics/native/x11/juce_linux_XWindowSystem.h>
#include <poll.h>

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
    return parent.isNotEmpty() && !parent.contains ("(the root window)") && velktest::windowBounds (id) == window.getScreenBounds() &&
           velktest::runTool ({"xwininfo", "-id", id}).contains ("IsViewable");
}

juce::String where (juce::Component* window)
{
    if (window == nullptr)
        return "the window is gone";

    return "JUCE has " + window->getScreenBounds().toString() + ", the display " +
           velktest::windowBounds (velktest::windowIdOf (*window)).toString();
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
        {"an alert box",
         [] {
             nativeUI::Dialogs::show ({juce::MessageBoxIconType::WarningIcon, "Placement alert", "Jendela ini dipindah."});
         },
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

// JUCE takes its X events only when its connection wakes the message loop,
// and a read of its own outside that (its repaint waits for shared-memory
// images so) leaves what it read in Xlib's queue until more arrives: on a
// busy machine the window manager's notices of a frame or of a move. Such a
// notice, read aside in a quiet moment, still reaches JUCE's idea.
TEST (WindowPlacement, aMoveWhoseNoticeJuceReadAsideStillReachesItsIdeaOfThePlace)
{
    ASSERT_TRUE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty()) << "needs the test display";

    nativeUI::PlacedWindow<juce::DocumentWindow> window ("Placement aside", juce::Colours::grey, 0);
    window.setUsingNativeTitleBar (true);
    window.setBounds (300, 300, 240, 160);
    window.setVisible (true);
    ASSERT_TRUE (velktest::pumpUntil ([&] { return framedWhereJuceHasIt (window); }, 15000)) << where (&window);
    // Long enough for any comparison after the showing to have ended.
    velktest::pump (3000);

    // Moved by the user through the window manager while the message loop
    // stands still, as a drag of the title bar does.
    const auto id = velktest::windowIdOf (window);
    const auto before = velktest::windowBounds (id);
    const auto target = before.getPosition() + juce::Point<int> (-37, 29);
    velktest::runTool ({"xdotool", "windowmove", id, juce::String (target.x), juce::String (target.y)});

    for (int i = 0; i < 100 && velktest::windowBounds (id) == before; ++i)
        juce::Thread::sleep (50);

    ASSERT_NE (velktest::windowBounds (id), before) << "the window manager never moved it";

    // Its notice on JUCE's connection, read off it as JUCE's repaint does.
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    pollfd connection{ConnectionNumber (display), POLLIN, 0};
    ASSERT_EQ (poll (&connection, 1, 5000), 1) << "no notice of the move";
    XSync (display, False);
    ASSERT_GT (XEventsQueued (display, QueuedAlready), 0);

    EXPECT_TRUE (velktest::pumpUntil ([&] { return framedWhereJuceHasIt (window); }, 5000)) << where (&window);
}

// JUCE maps a window on the desktop each time it makes its native window
// anew (a native title bar, resizing), shown or not. A window made that way
// and not shown yet would be framed by the window manager at a place never
// asked, and a quick window manager tells its frame before JUCE places the
// window, so that it came up a title bar higher than asked.
TEST (WindowPlacement, aWindowMadeButNotShownIsNeverMapped)
{
    ASSERT_TRUE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty()) << "needs the test display";

    struct Case
    {
        const char* what;
        std::function<std::unique_ptr<juce::Component>()> make;
    };

    const Case cases[] = {
        {"the send window", [] { return std::make_unique<nativeUI::SendWindow> ("PLACE SEND"); }},
        {"the page window", [] { return std::make_unique<nativeUI::RoutingDialog> ("PLACE PAGE", juce::Colours::black); }},
        {"the meter window", [] { return std::make_unique<nativeUI::MeterOverviewWindow>(); }},
        {"the keyboard window",
         []
         {
             auto* keys = new juce::Component();
             keys->setSize (400, 200);
             return std::make_unique<nativeUI::KeyboardWindow> (keys, juce::Colours::black);
         }},
        // As the console makes it before it first shows.
        {"the complete view",
         []
         {
             auto view = std::make_unique<nativeUI::CompleteConsoleWindow>();
             view->setResizable (true, true);
             view->addToDesktop();
             return view;
         }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto window = c.make();
        ASSERT_TRUE (window->isOnDesktop());
        const auto id = velktest::windowIdOf (*window);
        // Time for the window manager to take a map request.
        velktest::pump (1000);
        EXPECT_TRUE (velktest::runTool ({"xwininfo", "-id", id}).contains ("IsUnMapped")) << velktest::runTool ({"xwininfo", "-id", id});
        const auto managed = juce::StringArray::fromTokens (velktest::runTool ({"xprop", "-root", "_NET_CLIENT_LIST"}), ", \n", "");
        EXPECT_FALSE (managed.contains ("0x" + juce::String::toHexString (id.getLargeIntValue()))) << "the window manager manages it";
    }
}

//==============================================================================
// Closing and opening again.

namespace
{
// The top-left corner of the window manager's frame around a window (its
// parent below the root), or of the window itself when it is not framed.
juce::Point<int> frameCorner (const juce::String& id)
{
    const auto tree = velktest::runTool ({"xwininfo", "-id", id, "-tree"});
    const auto parent = tree.fromFirstOccurrenceOf ("Parent window id:", false, false).upToFirstOccurrenceOf ("\n", false, false);

    if (parent.contains ("(the root window)"))
        return velktest::windowBounds (id).getPosition();

    return velktest::windowBounds (parent.trim().upToFirstOccurrenceOf (" ", false, false)).getPosition();
}

bool viewable (const juce::String& id)
{
    return id.isNotEmpty() && velktest::runTool ({"xwininfo", "-id", id}).contains ("IsViewable");
}

// A page for the page window with a button in its middle.
struct PlacePage final : juce::Component
{
    PlacePage()
    {
        setSize (520, 320);
        button.setBounds (160, 110, 200, 100);
        addAndMakeVisible (button);
    }

    juce::TextButton button{"PLACE"};
};

// Counts presses that reach a window or anything inside it.
struct PressCounter final : juce::MouseListener
{
    void mouseDown (const juce::MouseEvent&) override { ++presses; }
    int presses = 0;
};

// Where a window comes back: where it was left, where it first stood (placed
// the same way at each opening), or where this opening asks (placed around
// whichever window is active then).
enum class Reopens
{
    whereLeft,
    whereFirst,
    whereAsked
};

// One kind of window of ours: how a user opens and closes it, and where it
// comes back.
struct WindowKind
{
    const char* what;
    std::function<void()> open;
    std::function<juce::Component*()> window;
    std::function<void()> close;
    Reopens reopens;
    // A box without one is not moved by the window manager.
    bool hasTitleBar = true;
};

class ReopenedWindows : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty()) << "needs the test display";
        juce::String error;
        plugin = velktest::loadVst3 (juce::File (VELK_TEST_PLUGIN_DIR).getChildFile ("VelkTestGain.vst3"), 48000.0, 512, error);
        ASSERT_NE (plugin, nullptr) << error;
    }

    void TearDown() override
    {
        while (auto* modal = juce::ModalComponentManager::getInstance()->getModalComponent (0))
            modal->exitModalState (0);

        pluginWindow.reset();
        velktest::pump (100);
    }

    std::vector<WindowKind> kinds()
    {
        auto hide = [] (juce::Component* w)
        {
            if (auto* window = dynamic_cast<juce::DocumentWindow*> (w))
                window->closeButtonPressed();
        };

        return {
            {"the page window", [this] { console.presentRouting (new PlacePage(), "PLACE TEST"); },
             [this]() -> juce::Component* { return console.getPageWindow(); }, [this, hide] { hide (console.getPageWindow()); },
             Reopens::whereFirst},
            {"the send window", [this] { console.showSends (0); }, [this]() -> juce::Component* { return console.getSendsWindow(); },
             [this, hide] { hide (console.getSendsWindow()); }, Reopens::whereLeft},
            {"the meter window", [this] { console.showMeters(); }, [this]() -> juce::Component* { return console.getMetersWindow(); },
             [this, hide] { hide (console.getMetersWindow()); }, Reopens::whereLeft},
            {"the keyboard window", [this] { console.showKeyboard(); },
             [this]() -> juce::Component* { return console.getKeyboardWindow(); }, [this, hide] { hide (console.getKeyboardWindow()); },
             Reopens::whereAsked},
            // Reopening is held off for a moment after a close.
            {"the colour window",
             [this]
             {
                 velktest::pumpUntil (
                     [this]
                     {
                         console.showChannelColour (0);
                         return console.getColourWindow() != nullptr && console.getColourWindow()->isVisible();
                     },
                     5000);
             },
             [this]() -> juce::Component* { return console.getColourWindow(); }, [this, hide] { hide (console.getColourWindow()); },
             Reopens::whereFirst},
            // A new window at each opening, as the console's GUI ASLI makes it.
            {"the plug-in window", [this] { pluginWindow = std::make_unique<nativeUI::NativePluginWindow> (plugin); },
             [this]() -> juce::Component* { return pluginWindow.get(); }, [this, hide] { hide (pluginWindow.get()); }, Reopens::whereFirst},
            {"a text box",
             [this]
             {
                 nativeUI::TextRequest request;
                 request.title = "Placement box";
                 request.message = "Nama";
                 request.fieldName = "name";
                 request.buttons = {"SAVE", "CANCEL"};
                 nativeUI::Dialogs::askText (request, [] (int, const juce::String&) {});
             },
             []() -> juce::Component* { return shownDesktopWindow ([] (juce::Component& c) { return c.getName() == "Placement box"; }); },
             []
             {
                 while (auto* modal = juce::ModalComponentManager::getInstance()->getModalComponent (0))
                     modal->exitModalState (0);
             },
             Reopens::whereAsked, false},
        };
    }

    PausedWindowManager wm;
    Console console{false, nullptr};
    std::shared_ptr<juce::AudioPluginInstance> plugin;
    std::unique_ptr<nativeUI::NativePluginWindow> pluginWindow;
};

// The kind's window once it shows, framed where JUCE has it.
juce::Component* openFramed (const WindowKind& kind)
{
    kind.open();
    juce::Component* window = nullptr;
    velktest::pumpUntil (
        [&]
        {
            window = kind.window();
            return window != nullptr && window->isShowing() && framedWhereJuceHasIt (*window);
        },
        15000);
    return window;
}
} // namespace

TEST_F (ReopenedWindows, everyKindComesBackWhereItWasOrWhereItIsPlacedAtEachOpeningAndTakesClicksThere)
{
    ASSERT_TRUE (wm.found()) << "no openbox on this display";

    for (const auto& kind : kinds())
    {
        SCOPED_TRACE (kind.what);

        // First opening: the frame stands where the window asked to be, as it
        // always has. The window manager stands still meanwhile, so the place
        // asked for is read before it answers.
        ASSERT_TRUE (wm.pause());
        kind.open();
        juce::Component::SafePointer<juce::Component> window;
        ASSERT_TRUE (velktest::pumpUntil ([&] { return (window = kind.window()) != nullptr && window->isVisible(); }, 5000));
        const auto asked = window->getScreenPosition();
        wm.resume();
        ASSERT_TRUE (velktest::pumpUntil ([&] { return window != nullptr && framedWhereJuceHasIt (*window); }, 15000))
            << "never framed where JUCE has it: " << where (window);
        auto id = velktest::windowIdOf (*window);
        EXPECT_EQ (frameCorner (id), asked) << where (window);
        const auto first = velktest::windowBounds (id);

        // Moved by the user through the window manager, as a drag of the title bar does.
        auto moved = first;

        if (kind.hasTitleBar)
        {
            // The window manager may pass over a request that comes just as it
            // frames the window: asked again until it moves.
            const auto target = first.getPosition() + juce::Point<int> (-37, 29);
            bool done = false;

            for (int attempt = 0; attempt < 5 && !done; ++attempt)
            {
                velktest::runTool ({"xdotool", "windowmove", id, juce::String (target.x), juce::String (target.y)});
                done = velktest::pumpUntil (
                    [&]
                    {
                        moved = velktest::windowBounds (id);
                        return moved.getPosition() != first.getPosition() && framedWhereJuceHasIt (*window);
                    },
                    3000);
            }

            ASSERT_TRUE (done)
                << "not moved: " << where (window);
        }

        kind.close();
        ASSERT_TRUE (velktest::pumpUntil ([&] { return !viewable (id); }, 10000)) << "still shown after its close";

        // Opened again: where it was left, where it first stood, or where this
        // opening asks.
        kind.open();
        window = kind.window();
        ASSERT_NE (window, nullptr);
        const auto askedAgain = window->getScreenPosition();
        ASSERT_TRUE (velktest::pumpUntil ([&] { return window != nullptr && framedWhereJuceHasIt (*window); }, 15000))
            << "reopened, never framed where JUCE has it: " << where (window);
        id = velktest::windowIdOf (*window);
        const auto at = velktest::windowBounds (id).getPosition();
        const auto trace = "first " + first.toString() + ", moved " + moved.toString() + "; " + where (window);

        if (kind.reopens == Reopens::whereLeft)
            EXPECT_EQ (at, moved.getPosition()) << trace;
        else if (kind.reopens == Reopens::whereFirst)
            EXPECT_EQ (at, first.getPosition()) << trace;
        else
            EXPECT_EQ (frameCorner (id), askedAgain) << trace;

        // A click aimed by JUCE's idea lands in it.
        PressCounter presses;
        window->addMouseListener (&presses, true);
        const auto problem = velktest::clickOnShown (*window);
        EXPECT_TRUE (problem.isEmpty()) << problem;
        EXPECT_TRUE (velktest::pumpUntil ([&] { return presses.presses > 0; }, 5000)) << "the click missed it";

        if (window != nullptr)
            window->removeMouseListener (&presses);

        kind.close();
        ASSERT_TRUE (velktest::pumpUntil ([&] { return !viewable (id); }, 10000));
    }
}

TEST_F (ReopenedWindows, aWindowClosedBeforeTheWindowManagerMapsItNeverComesUpAndOpensAgainWhereItAsked)
{
    ASSERT_TRUE (wm.found()) << "no openbox on this display";

    for (const auto& kind : kinds())
    {
        SCOPED_TRACE (kind.what);

        // Opened and closed while the window manager stands still: it takes
        // the map request only afterwards.
        ASSERT_TRUE (wm.pause());
        kind.open();
        juce::Component* found = nullptr;
        ASSERT_TRUE (velktest::pumpUntil ([&] { return (found = kind.window()) != nullptr && found->isVisible(); }, 5000));
        const auto id = velktest::windowIdOf (*found);
        const auto asked = found->getScreenPosition();
        kind.close();
        velktest::pump (100);
        wm.resume();

        // The window manager has taken everything sent before once a window
        // shown after it is framed.
        juce::DocumentWindow probe ("Placement probe", juce::Colours::grey, 0, true);
        probe.setUsingNativeTitleBar (true);
        probe.setBounds (10, 10, 120, 80);
        probe.setVisible (true);
        ASSERT_TRUE (velktest::pumpUntil ([&] { return framedWhereJuceHasIt (probe); }, 15000));
        probe.setVisible (false);

        EXPECT_FALSE (viewable (id)) << "came up after it was closed";

        // Opened again, it is framed where it first asked to stand.
        juce::Component::SafePointer<juce::Component> window (openFramed (kind));
        ASSERT_NE (window, nullptr) << "reopened, never framed where JUCE has it";
        const auto reopened = velktest::windowIdOf (*window);

        // A box is a new window at each opening.
        if (reopened == id)
            EXPECT_EQ (frameCorner (id), asked) << where (window);

        kind.close();
        ASSERT_TRUE (velktest::pumpUntil ([&] { return !viewable (reopened); }, 10000));
    }
}

TEST_F (ReopenedWindows, anAlwaysOnTopWindowOpenedAgainBeforeTheWindowManagerTookItsCloseStaysAboveTouchedWindows)
{
    ASSERT_TRUE (wm.found()) << "no openbox on this display";

    // A window of the normal layer, in a corner none of ours comes up in. Not
    // one of JUCE's top-level windows: touching it leaves JUCE's active window
    // as it was, so a window JUCE centres on the active one (the keyboard,
    // which takes no focus while it types) does not come up over it.
    struct Other final : juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::grey); }
    } other;
    other.setName ("Placement other");
    other.setBounds (20, 860, 240, 120);
    other.addToDesktop (juce::ComponentPeer::windowHasTitleBar | juce::ComponentPeer::windowAppearsOnTaskbar);
    other.setVisible (true);
    ASSERT_TRUE (velktest::pumpUntil ([&] { return framedWhereJuceHasIt (other); }, 15000));

    int onTop = 0;

    for (const auto& kind : kinds())
    {
        SCOPED_TRACE (kind.what);
        juce::Component::SafePointer<juce::Component> window (openFramed (kind));
        ASSERT_NE (window, nullptr) << "never framed where JUCE has it";

        // A box holds every other window off while it is open.
        if (!window->isAlwaysOnTop() || window->isCurrentlyModal (false))
        {
            kind.close();
            continue;
        }

        ++onTop;

        // Closed and opened again at once, while the window manager is busy:
        // it takes the close only after the window asked to show again.
        ASSERT_TRUE (wm.pause());
        kind.close();
        kind.open();
        velktest::pump (100);
        wm.resume();
        window = kind.window();
        ASSERT_NE (window, nullptr);
        ASSERT_TRUE (velktest::pumpUntil ([&] { return window != nullptr && framedWhereJuceHasIt (*window); }, 15000))
            << "reopened, never framed where JUCE has it: " << where (window);

        // The other window touched: it comes to the front of its own layer only.
        ASSERT_EQ (velktest::clickOnShown (other), "");
        EXPECT_TRUE (velktest::pumpUntil ([&] { return window != nullptr && velktest::stackedAbove (*window, other); }, 5000))
            << "the touched window came over it";

        kind.close();
        velktest::pump (100);
    }

    EXPECT_GE (onTop, 3) << "the page, send and colour windows at least";
}

// The page window the user dragged aside is centred again when a page is
// shown anew (STORE NEW SCENE refreshes the scene page so). On a busy machine
// the window manager moves it only later: the check of our windows' places
// must not make JUCE read back the place the display still shows meanwhile,
// or a touch aimed there lands where the window stood, and the window moves
// from under it.
TEST (WindowPlacement, aWindowMovedWhileTheWindowManagerIsBusyIsNeverTakenBackToWhereItStood)
{
    ASSERT_TRUE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty()) << "needs the test display";
    PausedWindowManager wm;
    ASSERT_TRUE (wm.found()) << "no openbox on this display";
    Console console (false, nullptr);

    console.presentRouting (new PlacePage(), "PLACE MOVED");
    auto* window = console.getPageWindow();
    ASSERT_NE (window, nullptr);
    ASSERT_TRUE (velktest::pumpUntil ([&] { return framedWhereJuceHasIt (*window); }, 15000)) << where (window);
    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    window->setTopLeftPosition (area.getX(), area.getBottom() - window->getHeight());
    ASSERT_TRUE (velktest::pumpUntil ([&] { return framedWhereJuceHasIt (*window); }, 15000)) << where (window);
    const auto dragged = window->getScreenPosition();
    // The window manager's notices of the drag all taken: one taken later
    // would make JUCE read the display's place itself.
    velktest::pump (1000);

    ASSERT_TRUE (wm.pause());
    auto* page = new PlacePage();
    console.presentRouting (page, "PLACE MOVED");
    const auto asked = window->getScreenPosition();
    ASSERT_NE (asked.toString(), dragged.toString()) << "the page was not centred again";
    // Time for many passes of every check of the window's place.
    velktest::pump (1000);
    EXPECT_EQ (window->getScreenPosition().toString(), asked.toString()) << "while the window manager is busy: " << where (window);
    wm.resume();

    ASSERT_TRUE (velktest::pumpUntil ([&] { return framedWhereJuceHasIt (*window); }, 15000)) << where (window);
    EXPECT_EQ (window->getScreenPosition().toString(), asked.toString()) << where (window);

    PressCounter presses;
    page->button.addMouseListener (&presses, false);
    EXPECT_EQ (velktest::clickOnShown (page->button), "");
    EXPECT_TRUE (velktest::pumpUntil ([&] { return presses.presses > 0; }, 5000)) << "the touch missed the new page's button";
    page->button.removeMouseListener (&presses);
}
