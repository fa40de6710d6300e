// The in-console editor and the mirror in real windows on the test display:
// the test bundle's own editor embedded in the surface, real clicks with
// xdotool, a change from outside redrawn through exposures, the complete
// view's live and paused mirror. Screenshots go to the build's artefacts.

#include "ConsoleTestWindow.h"
#include "DesktopTools.h"
#include "RackRig.h"
#include "TestSupport.h"
#include "UiTestSupport.h"

#include "engine/ConsoleAudioEngine.h"
#include "ui/console/CompleteConsoleWindow.h"
#include "ui/plugins/NativePluginMirror.h"
#include "ui/x11/NativeScreen.h"
#include "ui/plugins/NativePluginWindow.h"
#include "ui/plugins/PluginEditorSurface.h"
#include "ui/plugins/RetiredEditors.h"

#include <juce_gui_extra/juce_gui_extra.h>

// Last: Xlib's macros.
#include <X11/Xlib.h>

using nativeUI::Console;
using nativeUI::NativePluginMirror;
using nativeUI::NativeScreen;

namespace
{
// Places in the test editor (400 x 300) and the colours drawn there.
struct Sample
{
    juce::Point<int> at;
    juce::uint32 colour;
};

const Sample quadrants[] = {{{20, 130}, 0xffd03030}, {{300, 75}, 0xff30c040}, {{100, 225}, 0xff3050e0}, {{380, 160}, 0xffe0c020}};
const juce::Point<int> pressPoint (100, 75);

template <typename Type>
Type* findIn (juce::Component& c)
{
    if (auto* found = dynamic_cast<Type*> (&c))
        return found;

    for (auto* child : c.getChildren())
        if (auto* found = findIn<Type> (*child))
            return found;

    return nullptr;
}

// The plug-in's own window inside JUCE's embedding of an editor, 0 until it is there.
::Window embeddedClient (juce::Component& editor)
{
    auto* embed = findIn<juce::XEmbedComponent> (editor);
    std::unique_ptr<Display, decltype (&XCloseDisplay)> display (XOpenDisplay (nullptr), &XCloseDisplay);

    if (embed == nullptr || display == nullptr)
        return 0;

    ::Window root = 0, parent = 0, *children = nullptr, client = 0;
    unsigned int count = 0;

    if (XQueryTree (display.get(), (::Window)embed->getHostWindowID(), &root, &parent, &children, &count) != 0 && count > 0)
        client = children[0];

    if (children != nullptr)
        XFree (children);

    return client;
}

// Whether JUCE's embedding has taken the window as its plug-in's: a
// PropertyNotify of no property, which it answers and otherwise ignores.
bool embeddingHolds (::Window client)
{
    XEvent event{};
    event.xproperty.type = PropertyNotify;
    event.xproperty.window = client;
    event.xproperty.atom = 0;
    return client != 0 && juce::juce_handleXEmbedEvent (nullptr, &event);
}

// A ConfigureNotify of the plug-in's window, handed to JUCE as its X event
// loop does: the embedding answers it with a call posted to itself.
bool deliverConfigure (::Window client)
{
    XEvent event{};
    event.xconfigure.type = ConfigureNotify;
    event.xconfigure.event = client;
    event.xconfigure.window = client;
    event.xconfigure.width = 400;
    event.xconfigure.height = 300;
    return juce::juce_handleXEmbedEvent (nullptr, &event);
}

bool near (juce::Colour a, juce::uint32 expected)
{
    const juce::Colour b (expected);
    return std::abs (a.getRed() - b.getRed()) <= 12 && std::abs (a.getGreen() - b.getGreen()) <= 12 &&
           std::abs (a.getBlue() - b.getBlue()) <= 12;
}

juce::Colour screenPixel (juce::Point<int> p)
{
    const auto image = NativeScreen::capture ({p.x, p.y, 1, 1}, 1, 1);
    return image.isValid() ? image.getPixelAt (0, 0) : juce::Colour();
}

class EditorWindows : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = std::make_unique<velktest::ConsoleTestWindow> (console, "VELK editor test");
        window->setBounds (0, 40, 1000, 1000);
        window->setVisible (true);
        ASSERT_TRUE (velktest::pumpUntil ([&] { return console.isShowing(); }, 5000));
    }

    void TearDown() override
    {
        console.getEditorSurface().clearEditor();
        window.reset();
    }

    std::shared_ptr<juce::AudioPluginInstance> load (int stripId, int s, const juce::String& bundle)
    {
        auto& engine = console.getEngine();
        const auto id = racktest::addToKnownList (engine, bundle);
        const auto list = engine.scannedPluginList();

        for (int i = 0; i < list.size(); ++i)
            if (list[i]["id"].toString() == id)
                console.pickPlugin (stripId, s, list, i + 1);

        EXPECT_TRUE (velktest::pumpUntil ([&] { return !m.rackBusy; }, 10000));
        const auto& r = m.strips[(size_t)stripId];
        return engine.slotInstance (r.kind, r.index, s);
    }

    // The editor's top-left corner on the screen, once its own window shows its colours.
    juce::Point<int> waitForEditorPixels()
    {
        auto* editor = console.getEditorSurface().getEditor();
        juce::Point<int> origin;
        velktest::pumpUntil (
            [&]
            {
                origin = editor->getScreenPosition();
                return near (screenPixel (origin + quadrants[0].at), quadrants[0].colour);
            },
            8000);
        return origin;
    }

    // The plug-in's own window at a point of the surface's editor, once it is
    // the one there: a window shown a moment ago may not be mapped yet.
    NativeScreen::WindowId pluginWindowAt (juce::Point<int> inEditor)
    {
        auto& surface = console.getEditorSurface();
        NativeScreen::WindowId window = 0;
        velktest::pumpUntil (
            [&]
            {
                const auto client = embeddedClient (*surface.getEditor());
                window = NativeScreen::deepestAt (surface.getEditor()->getScreenPosition() + inEditor);
                return client != 0 && window == client;
            },
            8000);
        return window;
    }

    static juce::AudioProcessorParameter& switchOf (juce::AudioPluginInstance& instance)
    {
        for (auto* p : instance.getParameters())
            if (p->getName (32) == "Switch")
                return *p;

        return *instance.getParameters()[0];
    }

    velktest::DialogRecorder dialogs;
    Console console{false, nullptr};
    nativeUI::MixerModel& m = console.model();
    std::unique_ptr<velktest::ConsoleTestWindow> window;
};
} // namespace

TEST_F (EditorWindows, thePluginsOwnEditorShowsInTheSurfaceTakesRealClicksAndRedrawsAChangeFromOutside)
{
    const auto instance = load (3, 0, "VelkTestEditor");
    ASSERT_NE (instance, nullptr);
    console.openSlotEditor (3, 0);

    auto& surface = console.getEditorSurface();
    ASSERT_TRUE (surface.hasEditor());
    EXPECT_NE (dynamic_cast<juce::GenericAudioProcessorEditor*> (surface.getEditor()), surface.getEditor()) << "the plug-in's own editor";

    const auto origin = waitForEditorPixels();

    for (const auto& q : quadrants)
        EXPECT_TRUE (near (screenPixel (origin + q.at), q.colour))
            << q.at.toString() << " " << screenPixel (origin + q.at).toDisplayString (false);

    velktest::screenshot ("root", "editor-surface.png");

    // A real click on the press area toggles the plug-in's parameter.
    auto& toggle = switchOf (*instance);
    ASSERT_LT (toggle.getValue(), 0.5f);
    velktest::clickAt (origin + pressPoint);
    ASSERT_TRUE (velktest::pumpUntil ([&] { return toggle.getValue() > 0.5f; }, 3000));
    EXPECT_TRUE (velktest::pumpUntil ([&] { return near (screenPixel (origin + pressPoint), 0xffffffff); }, 3000));

    // Set from outside: the plug-in does not repaint by itself, the surface's
    // redraw (with exposures of the plug-in's own windows) shows it.
    const int repaints = surface.getRepaintCount();
    toggle.setValueNotifyingHost (0.0f);
    EXPECT_TRUE (velktest::pumpUntil ([&] { return near (screenPixel (origin + pressPoint), 0xff202020); }, 3000));
    // Exposures queued by the redraw before the change can show it first.
    EXPECT_TRUE (velktest::pumpUntil ([&] { return surface.getRepaintCount() > repaints; }, 3000));
}

TEST_F (EditorWindows, anEditorKeepsTakingClicksOnceAnotherEditorOfItsPluginHasClosed)
{
    // Two instances of one bundle: their editors share the plug-in's own
    // event loop, which closing one of them must not take from the other.
    const auto first = load (3, 0, "VelkTestEditor");
    const auto second = load (4, 0, "VelkTestEditor");
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    auto& surface = console.getEditorSurface();
    auto& toggle = switchOf (*second);
    ASSERT_LT (toggle.getValue(), 0.5f);

    // The surface moves from one to the other.
    console.openSlotEditor (3, 0);
    ASSERT_TRUE (surface.hasEditor());
    waitForEditorPixels();
    console.openSlotEditor (4, 0);
    ASSERT_EQ (surface.getInstance(), second.get());
    waitForEditorPixels();
    EXPECT_TRUE (velktest::pumpUntil ([&] { return first->getActiveEditor() == nullptr; }, 3000)) << "the first editor is let go";
    ASSERT_NE (pluginWindowAt (pressPoint), 0u);
    velktest::clickAt (surface.getEditor()->getScreenPosition() + pressPoint);
    EXPECT_TRUE (velktest::pumpUntil ([&] { return toggle.getValue() > 0.5f; }, 3000)) << "after the surface moved";

    // The first one's own window opens beside it and closes again.
    {
        nativeUI::NativePluginWindow window (first);
        ASSERT_TRUE (window.hasPluginEditor());
        ASSERT_TRUE (velktest::pumpUntil ([&] { return first->getActiveEditor() != nullptr && window.isShowing(); }, 3000));
        velktest::pump (200);
    }

    velktest::pump (300);
    EXPECT_NE (first->getActiveEditor(), nullptr) << "kept while an editor of its plug-in shows";
    ASSERT_NE (pluginWindowAt (pressPoint), 0u);
    velktest::clickAt (surface.getEditor()->getScreenPosition() + pressPoint);
    EXPECT_TRUE (velktest::pumpUntil ([&] { return toggle.getValue() < 0.5f; }, 3000)) << "after the other window closed";

    // The last one closed: both go, each before its instance.
    surface.clearEditor();
    EXPECT_TRUE (velktest::pumpUntil ([] { return nativeUI::RetiredEditors::waiting() == 0; }, 3000));
    EXPECT_EQ (first->getActiveEditor(), nullptr);
    EXPECT_EQ (second->getActiveEditor(), nullptr);
}

TEST_F (EditorWindows, aReleaseSentJustBeforeTheCloseReachesThePluginSoItsNextEditorTakesTheFirstPress)
{
    const auto instance = load (3, 0, "VelkTestEditor");
    ASSERT_NE (instance, nullptr);
    auto& surface = console.getEditorSurface();

    console.openSlotEditor (3, 0);
    waitForEditorPixels();

    // A press held in the plug-in's window, as the phone's mirror sends it,
    // then its release and the close in one go, before the loop turns.
    const juce::Point<int> knob (300, 225);
    const auto window = pluginWindowAt (knob);
    ASSERT_NE (window, 0u);
    const auto at = surface.getEditor()->getScreenPosition() + knob;
    ASSERT_TRUE (NativeScreen::sendPointer (window, at, NativeScreen::press));
    velktest::pump (300);
    ASSERT_TRUE (NativeScreen::sendPointer (window, at, NativeScreen::release));
    surface.clearEditor();
    ASSERT_TRUE (velktest::pumpUntil ([] { return nativeUI::RetiredEditors::waiting() == 0; }, 3000));

    // The plug-in let go of its mouse: a new editor's first press counts.
    console.openSlotEditor (3, 0);
    ASSERT_TRUE (surface.hasEditor());
    waitForEditorPixels();
    auto& toggle = switchOf (*instance);
    ASSERT_LT (toggle.getValue(), 0.5f);
    const auto next = pluginWindowAt (pressPoint);
    ASSERT_NE (next, 0u);
    const auto press = surface.getEditor()->getScreenPosition() + pressPoint;
    ASSERT_TRUE (NativeScreen::sendPointer (next, press, NativeScreen::press));
    ASSERT_TRUE (NativeScreen::sendPointer (next, press, NativeScreen::release));
    EXPECT_TRUE (velktest::pumpUntil ([&] { return toggle.getValue() > 0.5f; }, 3000));
}

TEST_F (EditorWindows, anEditorThatResizesItselfIsFittedIntoTheSurfaceAgain)
{
    ASSERT_NE (load (5, 1, "VelkTestResizing"), nullptr);
    console.openSlotEditor (5, 1);
    auto& surface = console.getEditorSurface();
    ASSERT_TRUE (surface.hasEditor());

    // It grows to 1600 x 1200 on its own; the surface scales it back inside.
    EXPECT_TRUE (velktest::pumpUntil (
        [&]
        {
            const auto b = surface.getEditor()->getBoundsInParent();
            return surface.getAppliedScale() < 0.5f && b.getWidth() <= surface.getWidth() + 1 && b.getHeight() <= surface.getHeight() + 1;
        },
        5000))
        << surface.getEditor()->getBoundsInParent().toString() << " in " << surface.getBounds().toString();
}

TEST_F (EditorWindows, theCompleteViewMirrorsTheEditorPassesRealClicksAndPausesWhenCovered)
{
    const auto instance = load (8, 2, "VelkTestEditor");
    ASSERT_NE (instance, nullptr);
    console.openSlotEditor (8, 2);
    auto origin = waitForEditorPixels();
    auto& toggle = switchOf (*instance);

    // The complete view beside it, in the channel view.
    console.showCompleteView ({1500, 500}, true);
    auto* view = console.getCompleteViewWindow();
    auto& second = *console.getSecondConsole();
    view->setResizeLimits (600, 600, 4000, 4000);
    view->setBounds (1010, 40, 900, 1000);
    ASSERT_TRUE (velktest::pumpUntil ([&] { return second.isShowing(); }, 5000));

    // MIRROR ON.
    second.getMirrorButton().triggerClick();
    ASSERT_TRUE (velktest::pumpUntil ([&] { return m.mirrorOn; }, 3000));
    auto& mirror = second.getScreenMirror();
    ASSERT_TRUE (velktest::pumpUntil ([&] { return mirror.getImage().isValid(); }, 5000)) << mirror.getStatus();
    EXPECT_EQ (mirror.getSource(), &console.getEditorSurface());
    EXPECT_EQ (mirror.getStatus(), NativePluginMirror::liveText);
    EXPECT_EQ (mirror.getBounds(), second.getEditorSurface().getBounds());
    EXPECT_EQ (console.getScreenMirror().getSource(), nullptr) << "the role holder never mirrors itself";

    // The window manager may have moved the source while the view opened:
    // the picture follows once the source shows its editor again.
    origin = waitForEditorPixels();
    auto imagePoint = [&] (juce::Point<int> screen)
    {
        const auto rect = mirror.getCaptureRect();
        const auto& image = mirror.getImage();
        return juce::Point<int> ((screen.x - rect.getX()) * image.getWidth() / rect.getWidth(),
                                 (screen.y - rect.getY()) * image.getHeight() / rect.getHeight());
    };

    EXPECT_TRUE (velktest::pumpUntil (
        [&]
        {
            const auto p = imagePoint (origin + quadrants[0].at);
            return mirror.getImage().isValid() && near (mirror.getImage().getPixelAt (p.x, p.y), quadrants[0].colour);
        },
        5000));

    // Colours match at mapped points.
    const auto rect = mirror.getCaptureRect();
    const auto image = mirror.getImage();

    for (const auto& q : quadrants)
    {
        const auto p = imagePoint (origin + q.at);
        EXPECT_TRUE (near (image.getPixelAt (p.x, p.y), q.colour)) << q.at.toString();
        EXPECT_EQ (image.getPixelAt (p.x, p.y).getAlpha(), 255);
    }

    console.repaint();
    second.repaint();
    velktest::pump (300);
    velktest::screenshot ("root", "mirror-live.png");

    // A real click on the image of the press area reaches the plug-in.
    const auto area = mirror.imageBounds();
    const auto onImage =
        mirror.getScreenPosition() +
        juce::Point<int> ((int)(area.getX() + (float)(origin.x + pressPoint.x - rect.getX()) * area.getWidth() / (float)rect.getWidth()),
                          (int)(area.getY() + (float)(origin.y + pressPoint.y - rect.getY()) * area.getHeight() / (float)rect.getHeight()));
    ASSERT_LT (toggle.getValue(), 0.5f);
    velktest::clickAt (onImage);
    EXPECT_TRUE (velktest::pumpUntil ([&] { return toggle.getValue() > 0.5f; }, 3000));
    EXPECT_FALSE (mirror.isPressed()) << "released";

    // From here the test drives the capture steps on its own clock.
    second.stopTimer();
    double now = juce::Time::getMillisecondCounterHiRes() + 1000.0;
    mirror.setClock ([&] { return now; });
    mirror.keepLiveUntil (0.0);
    mirror.updateCapture();
    const auto* pixels = mirror.getImage().getPixelData();

    const juce::Point<float> pressNormalised ((float)(origin.x + pressPoint.x - rect.getX()) / (float)rect.getWidth(),
                                              (float)(origin.y + pressPoint.y - rect.getY()) / (float)rect.getHeight());

    // 125 ms apart while idle, 40 ms for 350 ms after a touch.
    now += 100.0;
    mirror.updateCapture();
    EXPECT_EQ (mirror.getImage().getPixelData(), pixels) << "no capture before 125 ms";
    now += 30.0;
    mirror.updateCapture();
    EXPECT_NE (mirror.getImage().getPixelData(), pixels);

    mirror.forwardPointer (pressNormalised, 0, true);
    EXPECT_TRUE (mirror.isPressed());
    mirror.forwardPointer (pressNormalised, 2, true);
    EXPECT_TRUE (velktest::pumpUntil ([&] { return toggle.getValue() < 0.5f; }, 3000)) << "normalised presses work too";
    pixels = mirror.getImage().getPixelData();
    now += 41.0;
    mirror.updateCapture();
    EXPECT_NE (mirror.getImage().getPixelData(), pixels) << "live after a touch";

    // A press on the right edge (normalised 1.0) is dropped.
    mirror.forwardPointer ({1.0f, 0.5f}, 0, true);
    EXPECT_FALSE (mirror.isPressed());

    // The source moved since the capture: events are dropped until the next one.
    window->setTopLeftPosition (window->getX() + 7, window->getY());
    ASSERT_TRUE (
        velktest::pumpUntil ([&] { return NativeScreen::physicalBounds (console.getEditorSurface()) != mirror.getCaptureRect(); }, 3000));
    mirror.forwardPointer (pressNormalised, 0, true);
    EXPECT_FALSE (mirror.isPressed());
    now += 200.0;
    mirror.updateCapture();
    mirror.forwardPointer (pressNormalised, 0, true);
    EXPECT_TRUE (mirror.isPressed());
    mirror.releasePointer();
    EXPECT_FALSE (mirror.isPressed());

    // A window of our own over a grid point pauses it; uncovering resumes.
    juce::DocumentWindow cover ("cover", juce::Colours::magenta, 0, true);
    cover.setUsingNativeTitleBar (false);
    cover.setAlwaysOnTop (true);
    const auto surfaceBounds = console.getEditorSurface().getScreenBounds();
    cover.setBounds (surfaceBounds.getCentreX() - 40, surfaceBounds.getCentreY() - 40, 80, 80);
    cover.setVisible (true);
    ASSERT_TRUE (velktest::pumpUntil (
        [&] { return NativeScreen::topLevelAt (surfaceBounds.getCentre()) == NativeScreen::topLevelOf (NativeScreen::windowOf (cover)); },
        5000));
    now += 200.0;
    mirror.updateCapture();
    EXPECT_EQ (mirror.getStatus(), NativePluginMirror::pausedText);
    EXPECT_FALSE (mirror.getImage().isValid());
    mirror.repaint();
    velktest::pump (100);
    velktest::screenshot ("root", "mirror-paused.png");

    cover.setVisible (false);
    velktest::pump (300);
    now += 130.0;
    mirror.updateCapture();
    EXPECT_EQ (mirror.getStatus(), NativePluginMirror::liveText);
    EXPECT_TRUE (mirror.getImage().isValid());

    view->setVisible (false);
}

TEST_F (EditorWindows, anEditorClosedWhileItsWindowsConfigureIsPendingLivesUntilThatCallHasRun)
{
    const auto instance = load (3, 0, "VelkTestEditor");
    ASSERT_NE (instance, nullptr);
    auto& surface = console.getEditorSurface();

    // GUI ASLI, then the in-console editor in the same turn, right after the
    // window's plug-in window was configured: the window's editor is closed
    // with JUCE's call for it still queued, and comes back to the surface (the
    // plug-in allows one view at a time).
    m.selectedStrip = 3;
    m.selectedSlot = 0;
    console.openPluginWindow();
    ASSERT_NE (console.getPluginWindow(), nullptr);
    juce::Component::SafePointer<juce::AudioProcessorEditor> windowEditor (findIn<juce::AudioProcessorEditor> (*console.getPluginWindow()));
    ASSERT_NE (windowEditor, nullptr);
    ::Window client = 0;
    ASSERT_TRUE (velktest::pumpUntil ([&] { return embeddingHolds (client = embeddedClient (*windowEditor)); }, 8000));

    ASSERT_TRUE (deliverConfigure (client));
    console.openSlotEditor (3, 0);
    EXPECT_EQ (console.getPluginWindow(), nullptr);
    EXPECT_NE (windowEditor, nullptr) << "deleted with JUCE's call pending";
    EXPECT_EQ (surface.getEditor(), windowEditor.getComponent()) << "the plug-in's own editor, back from the window";
    velktest::pump (100);
    const auto origin = waitForEditorPixels();
    EXPECT_TRUE (near (screenPixel (origin + quadrants[0].at), quadrants[0].colour)) << "shown again in the surface";

    // Closed from the surface the same way: off the screen at once, deleted
    // once the call has run, then the instance is let go.
    ASSERT_TRUE (velktest::pumpUntil ([&] { return embeddingHolds (client = embeddedClient (*surface.getEditor())); }, 8000));
    juce::Component::SafePointer<juce::AudioProcessorEditor> closed (surface.getEditor());
    const auto heldWhileShown = instance.use_count();
    ASSERT_TRUE (deliverConfigure (client));
    surface.clearEditor();
    ASSERT_NE (closed, nullptr) << "deleted with JUCE's call pending";
    EXPECT_EQ (closed->getParentComponent(), nullptr);
    EXPECT_FALSE (closed->isVisible());
    EXPECT_EQ (instance.use_count(), heldWhileShown) << "its instance is held as long as it";

    EXPECT_TRUE (velktest::pumpUntil ([&] { return closed == nullptr; }, 3000));
    EXPECT_EQ (nativeUI::RetiredEditors::waiting(), 0) << "and let go with it";
    EXPECT_EQ (instance->getActiveEditor(), nullptr);

    // A new editor of its own after that.
    console.openSlotEditor (3, 0);
    ASSERT_TRUE (surface.hasEditor());
    EXPECT_EQ (dynamic_cast<juce::GenericAudioProcessorEditor*> (surface.getEditor()), nullptr);
    EXPECT_EQ (instance->getActiveEditor(), surface.getEditor());
}
