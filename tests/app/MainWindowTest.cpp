// The main window on the test display: its settings, its placement with the
// window manager's frame, the FULLSIZE switch, tooltips under the real
// pointer, the wiring of every strip control, and a screenshot kept in the
// build folder for people.

#include "TestSupport.h"
#include "UiTestSupport.h"
#include "app/NativeApp.h"
#include "engine/ChildProcessRunner.h"
#include "ui/console/Console.h"
#include "ui/console/ConsoleSurface.h"
#include "ui/console/Strip.h"
#include "ui/widgets/LayerBank.h"

#include <gtest/gtest.h>

namespace
{
// The outer bounds of a window with its frame, as the X server and the
// window manager have them: the client's absolute geometry grown by the
// frame extents the window manager publishes.
juce::Rectangle<int> frameOnScreen (const juce::String& windowId)
{
    // Stays empty when the output holds none of the four lines, so a caller that polls sees a
    // mismatch and tries again.
    juce::Rectangle<int> r;

    for (auto& line : juce::StringArray::fromLines (velktest::runTool ({"xwininfo", "-id", windowId})))
    {
        // Takes the number after the first colon. Lines without a colon or a number give 0, which
        // is harmless because only the four lines matched below store it.
        const auto value = line.fromFirstOccurrenceOf (":", false, false).trim().getIntValue();

        // "Absolute" matters: xwininfo also prints a relative upper-left corner, measured from the
        // parent window, which can be the frame itself.
        if (line.contains ("Absolute upper-left X:"))
            r.setX (value);
        else if (line.contains ("Absolute upper-left Y:"))
            r.setY (value);
        else if (line.trim().startsWith ("Width:"))
            r.setWidth (value);
        else if (line.trim().startsWith ("Height:"))
            r.setHeight (value);
    }

    // "_NET_FRAME_EXTENTS(CARDINAL) = left, right, top, bottom"
    const auto extents = juce::StringArray::fromTokens (
        velktest::runTool ({"xprop", "-id", windowId, "_NET_FRAME_EXTENTS"}).fromFirstOccurrenceOf ("=", false, false), ",", {});

    // The property lists left, right, top, bottom, while BorderSize takes top, left, bottom,
    // right, hence the index order 2, 0, 3, 1. With extents 1, 1, 24, 2, a client at 100,100 of
    // 800 x 600 becomes 99,76 of 802 x 626. Until the window manager has set the property there is
    // no "=", so no tokens, and the bare client bounds are returned.
    if (extents.size() == 4)
        r = juce::BorderSize<int> (extents[2].trim().getIntValue(), extents[0].trim().getIntValue(), extents[3].trim().getIntValue(),
                                   extents[1].trim().getIntValue())
                .addedTo (r);

    return r;
}

// Builds a fresh window for each test and drops it afterwards, so no test sees the layer, view or
// size another one left behind.
class MainWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests may use
        // window, console and the peer without checking them again.
        ASSERT_TRUE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty())
            << "needs the test display (run through the test script)";
        window = std::make_unique<NativeApp::Window>();
        // Borrowed from the window, which holds it as its content. The pointer is dead once
        // TearDown has reset the window.
        console = dynamic_cast<nativeUI::Console*> (window->getContentComponent());
        ASSERT_NE (console, nullptr);
        // Being visible is not enough: windowId() dereferences the peer, and the X tools need a
        // window that exists on the server.
        ASSERT_TRUE (velktest::pumpUntil ([this] { return window->isShowing() && window->getPeer() != nullptr; }, 10000));
    }

    void TearDown() override { window.reset(); }

    // Under X11 the native handle is the window's X id. It is passed on as a decimal number, which
    // xwininfo, xprop, xdotool and import accept. Needs a live peer.
    juce::String windowId() const { return juce::String ((juce::int64) (juce::pointer_sized_int)window->getPeer()->getNativeHandle()); }

    // Waits until the window, frame included, sits on its placement.
    bool waitForFrameFit()
    {
        // The target is worked out once, while the frame is read anew on each poll, because the
        // window manager moves and decorates the window in its own time. All four values must
        // match exactly.
        const auto placement = NativeApp::Window::placementFor (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay());
        return velktest::pumpUntil ([&] { return frameOnScreen (windowId()) == placement; }, 5000);
    }

    // Declared before the window, so it is built first and destroyed last and is there for the
    // window's whole life.
    velktest::DialogRecorder dialogs;
    std::unique_ptr<NativeApp::Window> window;
    nativeUI::Console* console = nullptr;
};
} // namespace

TEST_F (MainWindow, holdsThePersistentPrimaryConsoleWithItsSettings)
{
    EXPECT_EQ (window->getName(), "VELK KORVAN Native Preview");
    EXPECT_EQ (window->getBackgroundColour(), juce::Colour (0xff091115));
    EXPECT_TRUE (window->isUsingNativeTitleBar());
    EXPECT_TRUE (window->isResizable());
    // Fatal, because the limits below are read through this pointer.
    ASSERT_NE (window->getConstrainer(), nullptr);
    EXPECT_EQ (window->getConstrainer()->getMinimumWidth(), 1100);
    EXPECT_EQ (window->getConstrainer()->getMinimumHeight(), 650);
    EXPECT_EQ (window->getConstrainer()->getMaximumWidth(), 7680);
    EXPECT_EQ (window->getConstrainer()->getMaximumHeight(), 4320);
    EXPECT_TRUE (console->isPersistent());
    EXPECT_TRUE (console->isPrimary());
}

TEST_F (MainWindow, itsFrameFitsTheUserAreaOfThePrimaryDisplay)
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    ASSERT_TRUE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty());

    // The window manager's frame, title bar included, lies inside the inset area.
    EXPECT_TRUE (waitForFrameFit()) << frameOnScreen (windowId()).toString() << " is not "
                                    << NativeApp::Window::placementFor (display).toString();
    // The check above only compares the frame with placementFor(). This one tests that rectangle
    // against the display, so a wrong placement that the window obeys still fails.
    EXPECT_TRUE (display->userArea.contains (frameOnScreen (windowId()))) << frameOnScreen (windowId()).toString();
}

TEST_F (MainWindow, fullSizeSwitchesToFullScreenAndBackToTheSameBounds)
{
    // Bounds taken before the window manager has finished placing the window could be passing
    // ones, and the return from full screen would then be compared with the wrong rectangle.
    ASSERT_TRUE (waitForFrameFit());
    const auto before = window->getBounds();
    auto& button = console->getFullSizeButton();

    button.triggerClick();
    // Fatal, because the same button toggles both ways: if the first click had not worked, the
    // second would enter full screen instead of leaving it.
    ASSERT_TRUE (velktest::pumpUntil ([&] { return window->isFullScreen(); }, 5000));
    // The caption names the state the next click leads to, and must have changed by the time the
    // window reports full screen.
    EXPECT_EQ (button.getButtonText(), "WINDOW");

    button.triggerClick();
    // Both conditions are polled together, since leaving full screen and getting the old bounds
    // back need not happen at the same moment.
    ASSERT_TRUE (velktest::pumpUntil ([&] { return !window->isFullScreen() && window->getBounds() == before; }, 5000))
        << window->getBounds().toString() << " vs " << before.toString();
    EXPECT_EQ (button.getButtonText(), "FULLSIZE");
}

TEST_F (MainWindow, itsCloseButtonNeverClosesTheWindowItself)
{
    window->closeButtonPressed();
    // Lets messages already queued run first, so that a close posted by the handler would show in
    // the check below.
    velktest::syncMessages();
    EXPECT_TRUE (window->isShowing());
}

TEST_F (MainWindow, isCapturedAsAScreenshotArtefact)
{
    // Let the delayed start open the test device and the labels follow it.
    window->toFront (true);
    // The result is dropped on purpose: without running audio the picture is still taken once the
    // five seconds are over.
    velktest::pumpUntil ([this] { return console->model().audioRunning; }, 5000);
    velktest::pump (1000);

    const auto folder = velktest::buildDir().getChildFile ("artefacts");
    ASSERT_TRUE (folder.createDirectory());
    const auto shot = folder.getChildFile ("main-window.png");
    // Removes the picture of an earlier run, which could otherwise satisfy the size check when
    // nothing new was written.
    shot.deleteFile();

    ChildProcessRunner import;
    ASSERT_TRUE (import.start ({velktest::findInPath ("import"), "-window", windowId(), shot.getFullPathName()}));
    ASSERT_TRUE (import.waitForExit (20000));
    EXPECT_EQ (import.exitCode(), 0);
    // A missing file has size 0, so this catches both no picture and a stub of one.
    EXPECT_GT (shot.getSize(), 1000);
}

//==============================================================================
// Tooltips under the real pointer.

namespace
{
// Draws tooltips as usual and keeps the text of the last one drawn.
struct TooltipRecorder final : juce::LookAndFeel_V4
{
    TooltipRecorder() { juce::LookAndFeel::setDefaultLookAndFeel (this); }
    // The recorder is a local of the test body and goes before TearDown destroys the window. Null
    // puts JUCE's own default back, so that nothing still on screen draws through a dead object.
    ~TooltipRecorder() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    void drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height) override
    {
        lastDrawn = text;
        LookAndFeel_V4::drawTooltip (g, text, width, height);
    }

    // Keeps its text after the tooltip has gone, so it proves nothing about what is visible now.
    // Pair it with aTooltipWindowIsShowing().
    juce::String lastDrawn;
};

bool aTooltipWindowIsShowing()
{
    auto& desktop = juce::Desktop::getInstance();

    // Walks top-level components only; a tooltip window placed inside another component would not
    // be found.
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* tip = dynamic_cast<juce::TooltipWindow*> (desktop.getComponent (i)); tip != nullptr && tip->isVisible())
            return true;

    return false;
}
} // namespace

TEST_F (MainWindow, hoveringAControlWithThePointerShowsItsTooltip)
{
    TooltipRecorder tips;
    velktest::runTool ({"xdotool", "windowactivate", "--sync", windowId()});
    // JUCE offers tooltips only while its process is in the foreground, so hovering before this
    // holds would show nothing.
    ASSERT_TRUE (velktest::pumpUntil ([] { return juce::Process::isForegroundProcess(); }, 5000));

    auto& strips = console->getSurface().getStrips();
    ASSERT_FALSE (strips.empty());
    // The mixer text is spelled out and so pins the wording. The mirror text is read from the
    // button itself, so that entry only proves that its tooltip appears.
    const std::pair<juce::Component*, juce::String> hovers[] = {
        {&console->getMixerButton(), "Klik untuk MIXER; drag ke monitor lain untuk membuka mixer terpisah."},
        {&console->getMirrorButton(), console->getMirrorButton().getTooltip()},
    };

    for (const auto& [control, text] : hovers)
    {
        // Away first, so that the move onto the control is a fresh hover.
        velktest::runTool ({"xdotool", "mousemove", "--sync", "1", "1"});
        // Waiting for the old tooltip to go as well keeps it from counting as the answer to the
        // next hover.
        EXPECT_TRUE (velktest::pumpUntil (
            []
            { return juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse() == nullptr && !aTooltipWindowIsShowing(); },
            5000))
            << "the pointer did not leave the window";
        const auto at = control->getScreenBounds().getCentre();
        velktest::runTool ({"xdotool", "mousemove", "--sync", juce::String (at.x), juce::String (at.y)});

        // Both parts are needed: a visible tooltip may carry another text, and the recorded text
        // may belong to one already hidden.
        EXPECT_TRUE (velktest::pumpUntil ([&] { return aTooltipWindowIsShowing() && tips.lastDrawn == text; }, 5000))
            << "wanted \"" << text << "\", last drawn \"" << tips.lastDrawn << "\"";
    }
}

//==============================================================================
// Every strip control the running console shows is wired.

namespace
{
// A control either does its job, or is disabled and says what is missing.
void expectDoesItsJobOrSaysSo (juce::Button& control, const juce::String& missing, const juce::String& where)
{
    // An empty text means nothing is missing, so the control must be enabled; its tooltip is then
    // left unchecked.
    if (missing.isEmpty())
    {
        EXPECT_TRUE (control.isEnabled()) << where;
        return;
    }

    EXPECT_FALSE (control.isEnabled()) << where << ": " << missing;
    // The match is exact: a missing text of "racks" demands "Not available yet: racks".
    EXPECT_EQ (control.getTooltip(), "Not available yet: " + missing) << where;
}

void expectWired (nativeUI::Console& console, const juce::String& view)
{
    auto& surface = console.getSurface();
    std::vector<nativeUI::Strip*> strips;

    for (auto& strip : surface.getStrips())
        strips.push_back (strip.get());

    // Added last, so that strips.back() below is the large strip whenever there is one.
    if (auto* large = surface.getLargeStrip())
        strips.push_back (large);

    // LINK / DCA shows DCA strips only.
    if (console.getCurrentLayer() != nativeUI::Layers::linkDca || console.isChannelView())
        EXPECT_FALSE (strips.empty()) << view;

    for (auto* strip : strips)
    {
        const auto where = view + ", strip " + juce::String (strip->getStripId());
        const auto& a = strip->getActions();
        // Tests that each action is set without calling it, so the check changes nothing in the
        // console.
        EXPECT_TRUE (a.showChannelColour && a.showSends && a.openRackSlot && a.toggleSlotBypass && a.moveRack && a.endDcaRename &&
                     a.setRenameTarget && a.faderTouched)
            << where << ": an action is missing";

        expectDoesItsJobOrSaysSo (strip->colour, a.notYet.channelColour, where + " COLOR");
        expectDoesItsJobOrSaysSo (strip->send, a.notYet.sends, where + " SEND");

        for (auto& rack : strip->rack)
            expectDoesItsJobOrSaysSo (rack, a.notYet.rackSlots, where + " rack");
    }

    // The console's own rack buttons carry no actions here; they are judged by the notes of the
    // last strip collected.
    if (console.isChannelView())
        for (auto& rack : surface.getRackButtons())
            expectDoesItsJobOrSaysSo (rack, strips.back()->getActions().notYet.rackSlots, view + ", console rack");
}

// The click is posted: it has been handled once a message posted after it
// has, and the switch it makes must then show.
void click (juce::Button& button, const std::function<bool()>& switched, const juce::String& what)
{
    button.triggerClick();
    velktest::syncMessages();
    // The condition may already hold before the click, as when the chosen layer is the current
    // one; then only the sync above ensures the click was handled. A failure is recorded but does
    // not stop the caller.
    EXPECT_TRUE (velktest::pumpUntil (switched, 5000)) << what << " did not switch";
}
} // namespace

TEST_F (MainWindow, everyStripControlItShowsIsWired)
{
    using nativeUI::Console;

    for (int layer = 0; layer < nativeUI::Layers::numLayers; ++layer)
    {
        click (
            console->consoleButton (Console::firstLayerButton + layer),
            [&] { return console->getCurrentLayer() == layer && !console->isChannelView(); }, "layer " + juce::String (layer));

        for (int deck = 0; deck < 4; ++deck)
        {
            // The layer is part of the condition, so a deck click that changed the layer or opened
            // the channel view would fail here.
            click (
                console->consoleButton (Console::firstDeckButton + deck),
                [&] { return console->getDeckView() == deck && console->getCurrentLayer() == layer && !console->isChannelView(); },
                "deck " + juce::String (deck));
            expectWired (*console, "layer " + juce::String (layer) + ", deck " + juce::String (deck));
        }
    }

    click (
        console->getChannelButton(), [&] { return console->isChannelView(); }, "CHANNEL");
    // click() only records a failure, so this stops the test before the channel view checks run
    // against another view.
    ASSERT_TRUE (console->isChannelView());
    expectWired (*console, "channel view");
    console->selectChannel (60);
    // Follows with no pumping between, so the strips must be wired as soon as selectChannel()
    // returns.
    expectWired (*console, "channel view after a new selection");

    // The complete view builds its own strips.
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    console->showCompleteView (display->userArea.getCentre(), false);
    // Fatal, because the second console is dereferenced next. It goes through the same checks on
    // its own surface and strips.
    ASSERT_NE (console->getSecondConsole(), nullptr);
    expectWired (*console->getSecondConsole(), "complete view");
}
