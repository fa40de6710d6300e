/*
 * Drives the console's windows from a test: a step finds a widget by its visible text, clicks it
 * on the display and pumps messages until the result shows or a time limit passes. Most steps
 * return a reason as text, where an empty string means success. shown() comes first, since it
 * confirms that there is a console in a placed window; pickOnDevicePage() expects the page that
 * openDevicePage() opens. closeWithSave() needs a live QuitRecorder, which turns a quit into a
 * count, and then destroys the window. The remaining functions watch a JACK server's ports and
 * start the real program as a child process.
 */
#include "ShownConsole.h"

#include "DesktopTools.h"
#include "OwnJackServer.h"
#include "RealProgram.h"
#include "TestSkip.h"
#include "TestSupport.h"
#include "ui/pages/RoutingDialog.h"
#include "ui/text/Dialogs.h"

namespace shownconsole
{
juce::TextButton* shownButton (const juce::String& text)
{
    return shownAnywhere<juce::TextButton> ([&text] (juce::TextButton& b) { return b.getButtonText() == text; });
}

// Looks only at the direct children of showing windows and reads each one's accessibility role and
// title, so no menu item class has to be known. The first exact match wins.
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

juce::ComboBox* deviceDropDown (const juce::String& label)
{
    // Only a label attached to a component counts, so the same text elsewhere on the screen is
    // passed over. The cast yields null when the attached component is not a drop-down.
    auto* l =
        shownAnywhere<juce::Label> ([&label] (juce::Label& x) { return x.getText() == label && x.getAttachedComponent() != nullptr; });
    return l != nullptr ? dynamic_cast<juce::ComboBox*> (l->getAttachedComponent()) : nullptr;
}

QuitRecorder::QuitRecorder()
{
    // The handler holds this object's address, so the recorder must stay where it is until its
    // destructor puts the previous handler back.
    previous = nativeUI::Dialogs::setQuitHandler ([this] { ++quits; });
}

QuitRecorder::~QuitRecorder()
{
    nativeUI::Dialogs::setQuitHandler (std::move (previous));
}

juce::String ShownConsole::shown()
{
    if (console == nullptr)
        return "no console in the window";

    // A window can count as showing only with a native peer behind it, and its place on the
    // display is settled later still, hence the separate check below.
    if (!velktest::pumpUntil ([&] { return window->isShowing() && window->getPeer() != nullptr; }, 10000))
        return "the window never showed";

    return velktest::placedOnDisplay (*window) ? juce::String() : juce::String ("the window manager never placed the window");
}

bool ShownConsole::audioRuns (int timeoutMs)
{
    // Reads the model through console without a null check, so shown() must have succeeded first.
    return velktest::pumpUntil ([&] { return console->model().audioRunning; }, timeoutMs);
}

juce::AlertWindow* ShownConsole::audioAlert()
{
    return shownAnywhere<juce::AlertWindow> ([] (juce::AlertWindow& w) { return w.getName() == "Audio"; });
}

juce::String ShownConsole::closeAudioAlert (int timeoutMs)
{
    juce::AlertWindow* alert = nullptr;

    // The last poll leaves its find in alert, so a true result means the pointer is set.
    if (!velktest::pumpUntil ([&] { return (alert = audioAlert()) != nullptr; }, timeoutMs))
        return {};

    // The box's accessible description is its title and its message.
    const auto text = alert->getDescription().fromFirstOccurrenceOf ("Audio. ", false, false);
    // The click may delete the alert. This pointer then turns null, while a plain one would dangle
    // in the wait below; the text is copied beforehand for the same reason.
    juce::Component::SafePointer<juce::AlertWindow> safe (alert);
    auto* ok = velktest::findIn<juce::TextButton> (*alert, [] (juce::TextButton& b) { return b.getButtonText() == "OK"; });
    EXPECT_NE (ok, nullptr) << "no OK on the \"Audio\" alert";

    if (ok != nullptr && velktest::placedOnDisplay (*alert))
    {
        EXPECT_EQ (velktest::clickOnShown (*ok), "");
    }

    // Deleted and merely hidden both count as closed. If OK was missing or the box was never
    // placed, nothing was clicked and this wait normally fails too.
    EXPECT_TRUE (velktest::pumpUntil ([&] { return safe == nullptr || !safe->isShowing(); }, 10000)) << "the alert stayed";
    return text;
}

bool ShownConsole::pressStartAudio (bool running)
{
    // One button serves both directions: running does not choose what is clicked, only which state
    // is waited for. A failed click is recorded, but the wait still runs.
    EXPECT_EQ (velktest::clickOnShown (console->getStartAudioButton()), "");
    return velktest::pumpUntil ([&] { return console->model().audioRunning == running; }, 10000);
}

juce::String ShownConsole::openDevicePage()
{
    auto* setup = velktest::findIn<juce::TextButton> (*console, [] (juce::TextButton& b) { return b.getButtonText() == "SETUP"; });

    if (setup == nullptr)
        return "no SETUP";

    if (auto clicked = velktest::clickOnShown (*setup); clicked.isNotEmpty())
        return clicked;

    // The settings button is searched for in all showing windows, not inside the console as SETUP
    // is.
    juce::TextButton* usb = nullptr;

    if (!velktest::pumpUntil ([&] { return (usb = shownButton ("USB AUDIO SETTINGS")) != nullptr; }, 10000))
        return "no setup page";

    if (!velktest::placedOnDisplay (*usb->getTopLevelComponent()))
        return "the setup page was never placed";

    if (auto clicked = velktest::clickOnShown (*usb); clicked.isNotEmpty())
        return clicked;

    // Both drop-downs are required, so a page that is only partly built does not count as open.
    return velktest::pumpUntil ([] { return deviceDropDown ("Output:") != nullptr && deviceDropDown ("Input:") != nullptr; }, 10000)
               ? juce::String()
               : juce::String ("no device page with an output and an input");
}

juce::String ShownConsole::pickOnDevicePage (const juce::String& label, const juce::String& item, bool untilShown)
{
    juce::ComboBox* dropDown = nullptr;

    if (!velktest::pumpUntil ([&] { return (dropDown = deviceDropDown (label)) != nullptr; }, 10000))
        return "no " + label + " on the device page";

    if (auto clicked = velktest::clickOnShown (*dropDown); clicked.isNotEmpty())
        return clicked;

    juce::Component* entry = nullptr;

    if (!velktest::pumpUntil ([&] { return (entry = openMenuItem (item)) != nullptr; }, 10000))
        return "no " + item + " in the menu of " + label;

    velktest::pump (400); // a menu takes no click in its first moment

    // Clicks the middle of the entry's screen area, as the menu is a desktop window of its own.
    if (!velktest::clickAt (entry->getScreenBounds().getCentre()))
        return "the click on " + item + " was not handled";

    if (!untilShown)
        return {};

    return velktest::pumpUntil ([&] { return dropDown->getText() == item; }, 10000) ? juce::String() : label + " did not take " + item;
}

juce::String ShownConsole::closePages()
{
    auto* pageWindow = console->getPageWindow();

    if (pageWindow == nullptr)
        return "no page window";

    // At most five BACK clicks, so a page that never closes cannot loop forever. The pause lets
    // one click take effect before visibility is read again; the wait after the loop gives the
    // verdict.
    for (int i = 0; i < 5 && pageWindow->isVisible(); ++i)
    {
        if (auto clicked = velktest::clickOnShown (pageWindow->getBackButton()); clicked.isNotEmpty())
            return clicked;

        velktest::pump (300);
    }

    return velktest::pumpUntil ([&] { return !pageWindow->isVisible(); }, 10000) ? juce::String()
                                                                                 : juce::String ("the page window stayed open");
}

juce::String ShownConsole::closeWithSave (QuitRecorder& quit)
{
    console->requestClose();
    juce::TextButton* save = nullptr;

    if (!velktest::pumpUntil (
            [&]
            {
                auto* box = shownAnywhere<juce::AlertWindow> ([] (juce::AlertWindow& w) { return w.getName() == "Close VELK Native"; });
                save = box != nullptr
                           ? velktest::findIn<juce::TextButton> (*box, [] (juce::TextButton& b) { return b.getButtonText() == "SAVE"; })
                           : nullptr;
                return save != nullptr;
            },
            10000))
        return "no close dialog";

    if (!velktest::placedOnDisplay (*save->getTopLevelComponent()))
        return "the close dialog was never placed";

    // Taken before the click, so a quit counted earlier cannot pass for this one.
    const auto quits = quit.quits;

    if (auto clicked = velktest::clickOnShown (*save); clicked.isNotEmpty())
        return clicked;

    if (!velktest::pumpUntil ([&] { return quit.quits > quits; }, 10000))
        return "SAVE did not end the program";

    // console is a plain pointer to the window's content and is not cleared here, so call nothing
    // on this object that uses it after a success.
    window.reset();
    return {};
}

juce::StringArray portsOnceThey (const velktest::OwnJackServer& server, const std::function<bool (const juce::StringArray&)>& are)
{
    juce::StringArray ports;
    // The result of the wait is dropped: the caller gets the last list read, matching or not, and
    // has to check it itself.
    velktest::pumpUntil (
        [&]
        {
            ports = server.consolePorts();
            return are (ports);
        },
        20000);
    return ports;
}

bool isWhole (const juce::StringArray& ports)
{
    // 48 inputs and 48 outputs make 96 entries. The two named ones prove that the last channel of
    // each direction meets its own counterpart.
    return ports.size() == 96 && ports.contains ("VELK KORVAN:in_48 > system:capture_48") &&
           ports.contains ("VELK KORVAN:out_48 > system:playback_48");
}

juce::String startProgram (ChildProcessRunner& program)
{
    if (velktest::anotherConsoleRuns())
        return "another console runs on this machine (single instance): the next start cannot be checked";

    if (!program.start (velktest::diesWithTest ({VELK_CONSOLE_BINARY}), {"HOME=" + velktest::testHome().getFullPathName()}))
        return "the program could not be run";

    // The wait also ends when the program exits, so an early end is reported at once with its exit
    // code instead of after 40 s.
    const bool shown = velktest::pumpUntil (
        [&] { return realprogram::findWindow (realprogram::windowTitle).isNotEmpty() || !program.isRunning(); }, 40000);

    if (!program.isRunning())
        return "the program ended with " + juce::String (program.exitCode()) + " before its window showed";

    return shown ? juce::String() : juce::String ("the main window never showed");
}
} // namespace shownconsole
