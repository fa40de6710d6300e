// A JACK server that dies under the device page's choice, as a bad night
// brings it: STOP AUDIO, an output-only device picked on USB AUDIO SETTINGS,
// the server killed and started again under its name, START AUDIO, the close
// dialog's SAVE, and the real program started on what was saved. Every step
// is a real click on the program's main window; the ports are read from the
// server. Both runs must open the same ports, and the console must say that
// no input reaches it.

#include "ComponentSearch.h"
#include "DesktopTools.h"
#include "OwnJackServer.h"
#include "RealProgram.h"
#include "TestSkip.h"
#include "TestSupport.h"
#include "app/NativeApp.h"
#include "engine/ChildProcessRunner.h"
#include "engine/ConsoleAudioEngine.h"
#include "ui/console/Console.h"
#include "ui/pages/RoutingDialog.h"
#include "ui/remote/RemoteStates.h"
#include "ui/text/Dialogs.h"

#include <gtest/gtest.h>

namespace
{
// A shown component of this process's windows that matches.
template <typename Type> Type* shownAnywhere (const std::function<bool (Type&)>& matches)
{
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
    {
        auto* window = desktop.getComponent (i);

        if (!window->isShowing())
            continue;

        if (auto* c = dynamic_cast<Type*> (window); c != nullptr && matches (*c))
            return c;

        if (auto* found = velktest::findIn<Type> (*window, [&] (Type& t) { return t.isShowing() && matches (t); }))
            return found;
    }

    return nullptr;
}

juce::TextButton* shownButton (const juce::String& text)
{
    return shownAnywhere<juce::TextButton> ([&text] (juce::TextButton& b) { return b.getButtonText() == text; });
}

// An item of the popup menu that is open now, by its text.
juce::Component* openMenuItem (const juce::String& text)
{
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = desktop.getComponent (i); window->isShowing())
            for (auto* item : window->getChildren())
                if (auto* handler = item->getAccessibilityHandler();
                    handler != nullptr && handler->getRole() == juce::AccessibilityRole::menuItem && handler->getTitle() == text)
                    return item;

    return nullptr;
}

// The device page's drop-down beside the label with this text ("Output:", "Input:").
juce::ComboBox* deviceDropDown (const juce::String& label)
{
    auto* l =
        shownAnywhere<juce::Label> ([&label] (juce::Label& x) { return x.getText() == label && x.getAttachedComponent() != nullptr; });
    return l != nullptr ? dynamic_cast<juce::ComboBox*> (l->getAttachedComponent()) : nullptr;
}

// Restores the framework's quit when the test ends, however it ends.
struct QuitRecorder
{
    QuitRecorder()
    {
        previous = nativeUI::Dialogs::setQuitHandler ([this] { ++quits; });
    }
    ~QuitRecorder() { nativeUI::Dialogs::setQuitHandler (std::move (previous)); }

    int quits = 0;
    std::function<void()> previous;
};
} // namespace

TEST (ServerLossDevice, whatStartAudioRunsIsSavedAndTheNextStartOpensTheSamePorts)
{
    ASSERT_TRUE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty())
        << "needs the test display (run through the test script)";

    velktest::OwnJackServer server;
    ASSERT_EQ (server.start(), "");
    QuitRecorder quit;

    auto window = std::make_unique<NativeApp::Window>();
    auto* console = dynamic_cast<nativeUI::Console*> (window->getContentComponent());
    ASSERT_NE (console, nullptr);
    ASSERT_TRUE (velktest::pumpUntil ([&] { return window->isShowing() && window->getPeer() != nullptr; }, 10000));
    ASSERT_TRUE (velktest::pumpUntil ([&] { return console->model().audioRunning; }, 10000)) << "the audio never started";
    ASSERT_TRUE (velktest::placedOnDisplay (*window)) << "the window manager never placed the window";
    auto& manager = console->getEngine().getDeviceManager();
    const auto touch = [] (juce::Component& c) { EXPECT_EQ (velktest::clickOnShown (c), ""); };

    // STOP AUDIO.
    touch (console->getStartAudioButton());
    ASSERT_TRUE (velktest::pumpUntil ([&] { return !console->model().audioRunning; }, 5000)) << "STOP AUDIO did not stop";

    // SETUP, USB AUDIO SETTINGS: none and none while audio is off.
    auto* setup = velktest::findIn<juce::TextButton> (*console, [] (juce::TextButton& b) { return b.getButtonText() == "SETUP"; });
    ASSERT_NE (setup, nullptr);
    touch (*setup);
    juce::TextButton* usb = nullptr;
    ASSERT_TRUE (velktest::pumpUntil ([&] { return (usb = shownButton ("USB AUDIO SETTINGS")) != nullptr; }, 10000)) << "no setup page";
    ASSERT_TRUE (velktest::placedOnDisplay (*usb->getTopLevelComponent()));
    touch (*usb);
    juce::ComboBox *output = nullptr, *input = nullptr;
    ASSERT_TRUE (velktest::pumpUntil (
        [&]
        {
            output = deviceDropDown ("Output:");
            input = deviceDropDown ("Input:");
            return output != nullptr && input != nullptr;
        },
        10000))
        << "no device page with an output and an input";
    EXPECT_EQ (output->getText(), "<< none >>");
    EXPECT_EQ (input->getText(), "<< none >>");

    // Output "system" from the drop-down's menu; the input stays none.
    touch (*output);
    juce::Component* system = nullptr;
    ASSERT_TRUE (velktest::pumpUntil ([&] { return (system = openMenuItem ("system")) != nullptr; }, 10000)) << "no menu with system";
    velktest::pump (400); // a menu takes no click in its first moment
    ASSERT_TRUE (velktest::clickAt (system->getScreenBounds().getCentre()));
    ASSERT_TRUE (velktest::pumpUntil (
        [&]
        {
            auto* device = manager.getCurrentAudioDevice();
            return device != nullptr && device->isOpen() && device->getActiveInputChannels().isZero() &&
                   !device->getActiveOutputChannels().isZero();
        },
        10000))
        << "the page opened no output-only device";
    EXPECT_EQ (output->getText(), "system");
    EXPECT_EQ (input->getText(), "<< none >>");

    // The server dies and one of the same name comes up.
    auto* chosen = manager.getCurrentAudioDevice();
    server.killHard();
    ASSERT_TRUE (velktest::pumpUntil ([&] { return !chosen->isOpen(); }, 10000)) << "the device still reads as open";
    ASSERT_EQ (server.start(), "");

    // The page closes (BACK twice), then START AUDIO.
    auto* pageWindow = console->getPageWindow();
    ASSERT_NE (pageWindow, nullptr);
    touch (pageWindow->getBackButton());
    ASSERT_TRUE (velktest::pumpUntil ([&] { return shownButton ("USB AUDIO SETTINGS") != nullptr; }, 10000)) << "BACK did not return";
    touch (pageWindow->getBackButton());
    ASSERT_TRUE (velktest::pumpUntil ([&] { return !pageWindow->isVisible(); }, 10000)) << "the page window stayed open";
    touch (console->getStartAudioButton());
    ASSERT_TRUE (velktest::pumpUntil ([&] { return console->model().audioRunning; }, 10000)) << "START AUDIO did not start";

    juce::StringArray ran;
    velktest::pumpUntil (
        [&]
        {
            ran = server.consolePorts();
            return ran.size() == 48 && !ran.joinIntoString ("\n").contains (":in_");
        },
        10000);
    EXPECT_EQ (ran.size(), 48) << ran.joinIntoString ("\n");
    EXPECT_TRUE (ran.contains ("VELK KORVAN:out_1 > system:playback_1")) << ran.joinIntoString ("\n");
    EXPECT_FALSE (ran.joinIntoString ("\n").contains (":in_")) << "the page's choice has no input";

    // Audio is on with nothing coming in: the header and the phone say so.
    EXPECT_TRUE (velktest::pumpUntil ([&] { return console->getCpuLabel().getText().startsWith ("AUDIO ON | NO INPUT | CPU "); }, 5000))
        << console->getCpuLabel().getText();
    EXPECT_EQ (nativeUI::RemoteStates (*console).state (1, {})["device"].toString(), juce::String ("NATIVE AUDIO LIVE / NO INPUT"));

    // The close dialog's SAVE, then the program ends.
    console->requestClose();
    juce::TextButton* save = nullptr;
    ASSERT_TRUE (velktest::pumpUntil (
        [&]
        {
            auto* box = shownAnywhere<juce::AlertWindow> ([] (juce::AlertWindow& w) { return w.getName() == "Close VELK Native"; });
            save = box != nullptr
                       ? velktest::findIn<juce::TextButton> (*box, [] (juce::TextButton& b) { return b.getButtonText() == "SAVE"; })
                       : nullptr;
            return save != nullptr;
        },
        10000))
        << "no close dialog";
    ASSERT_TRUE (velktest::placedOnDisplay (*save->getTopLevelComponent()));
    touch (*save);
    ASSERT_TRUE (velktest::pumpUntil ([&] { return quit.quits > 0; }, 10000)) << "SAVE did not end the program";
    window.reset();
    ASSERT_TRUE (velktest::pumpUntil ([&] { return server.consolePorts().isEmpty(); }, 10000))
        << "the console's client outlived its window";

    // The next start: the real program on the same home and server. It ends
    // at once with 0 only when JUCE refuses it as a second instance; any
    // other early end, 0 or not, fails the check.
    VELK_SKIP_IF_ANOTHER_CONSOLE_RUNS();

    ChildProcessRunner program;
    ASSERT_TRUE (program.start (velktest::diesWithTest ({VELK_CONSOLE_BINARY}), {"HOME=" + velktest::testHome().getFullPathName()}));
    const bool shown = velktest::pumpUntil (
        [&] { return realprogram::findWindow (realprogram::windowTitle).isNotEmpty() || !program.isRunning(); }, 40000);
    VELK_SKIP_IF_REFUSED_AS_SECOND_INSTANCE (program);
    ASSERT_TRUE (program.isRunning()) << "the next start ended with code " << program.exitCode() << " before its window showed";
    ASSERT_TRUE (shown) << "the next start showed no main window";
    juce::StringArray next;
    velktest::pumpUntil (
        [&]
        {
            next = server.consolePorts();
            return next == ran;
        },
        20000);
    EXPECT_EQ (next.joinIntoString ("\n"), ran.joinIntoString ("\n")) << "the next start opened other ports";
    program.kill();
}
