#pragma once

// A console in its own window on the test display, with the on-screen
// keyboard and the boxes it types into opened by real clicks: what the tests
// of the keyboard with the console's boxes share. Message thread.

#include "ComponentSearch.h"
#include "ConsoleTestWindow.h"
#include "DesktopTools.h"
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "session/SessionFileActions.h"
#include "ui/pages/RoutingDialog.h"
#include "ui/text/NativeKeyboard.h"

#include <gtest/gtest.h>

#include <utility>

namespace velktest
{
using nativeUI::Console;

// Which KEYBOARD button the user touches.
enum class KeyboardFrom
{
    console,
    page
};

inline const char* nameOf (KeyboardFrom from)
{
    return from == KeyboardFrom::console ? "the console's KEYBOARD" : "the page's KEYBOARD";
}

// Key indices of the on-screen keyboard.
namespace Key
{
constexpr int shift = 40, selectAll = 43, enter = 47, a = 20;

// The key of a digit or a lower-case letter.
inline int of (juce::juce_wchar c)
{
    const juce::String rows ("1234567890qwertyuiopasdfghjkl-zxcvbnm._/");
    return rows.indexOfChar (c);
}
} // namespace Key

class KeyboardIntoBoxes : public velktest::ClockedConsoleTest
{
protected:
    void SetUp() override
    {
        ClockedConsoleTest::SetUp();
        ASSERT_TRUE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty())
            << "needs the test display (run through the test script)";
        // Where the session dialogs open.
        ASSERT_TRUE (velktest::testHome().getChildFile ("Documents").createDirectory());

        // The whole console in its own window in the middle of the screen, as
        // on the show's: the page window and the boxes come up in the middle.
        main = std::make_unique<velktest::ConsoleTestWindow> (console, "VELK KORVAN");
        main->setContentComponentSize (1440, 850);
        main->setCentrePosition (screen().getCentre());
        main->setVisible (true);
        ASSERT_TRUE (velktest::placedOnDisplay (*main));
    }

    void TearDown() override
    {
        // A box left open by a failed check.
        SessionFileActions::discardChooser();

        while (auto* modal = juce::ModalComponentManager::getInstance()->getModalComponent (0))
            modal->exitModalState (0);

        velktest::pump (100);
        main.reset();
    }

    static juce::Rectangle<int> screen() { return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea; }

    // The page window where the console shows it, once the display has it there.
    void awaitPage()
    {
        auto* page = console.getPageWindow();
        ASSERT_NE (page, nullptr);
        ASSERT_TRUE (velktest::pumpUntil ([page] { return page->isShowing(); }, 5000));
        ASSERT_TRUE (velktest::placedOnDisplay (*page)) << "the page window never reached its place";
    }

    static void clickOn (juce::Component& c) { ASSERT_EQ (velktest::clickOnShown (c), "") << c.getName(); }

    juce::Button& keyboardButton (KeyboardFrom from)
    {
        return from == KeyboardFrom::console ? console.consoleButton (Console::keyboardButton)
                                             : console.getPageWindow()->getKeyboardButton();
    }

    bool keyboardShowing() const { return console.getKeyboardWindow() != nullptr && console.getKeyboardWindow()->isShowing(); }

    void openKeyboard (KeyboardFrom from)
    {
        ASSERT_NO_FATAL_FAILURE (clickOn (keyboardButton (from)));
        ASSERT_TRUE (velktest::pumpUntil ([this] { return keyboardShowing(); }, 5000)) << nameOf (from) << " did nothing";
    }

    // The user closes the keyboard window.
    void closeKeyboard()
    {
        if (auto* window = console.getKeyboardWindow())
            window->setVisible (false);
    }

    // A keyboard left open over what the user touches next is dragged off it
    // first, into a corner of the screen.
    void dragKeyboardOff (juce::Rectangle<int> touched)
    {
        auto* keys = console.getKeyboardWindow();

        if (keys == nullptr || !keys->isShowing())
            return;

        const auto area = touched.expanded (8);
        const auto frame = velktest::frameBounds (velktest::windowIdOf (*keys));

        if (!frame.intersects (area))
            return;

        const auto size = frame.withZeroOrigin();

        for (auto corner :
             {screen().getTopLeft(), screen().getTopRight() - juce::Point<int> (size.getWidth(), 0),
              screen().getBottomLeft() - juce::Point<int> (0, size.getHeight()), screen().getBottomRight() - size.getBottomRight()})
        {
            if (!size.withPosition (corner).intersects (area))
            {
                keys->setTopLeftPosition (corner + (keys->getScreenPosition() - frame.getPosition()));
                ASSERT_TRUE (velktest::placedOnDisplay (*keys)) << "the keyboard never reached its corner";
                return;
            }
        }
    }

    // A double touch with the real pointer that opens a box, the message loop
    // running meanwhile. JUCE times a press by the display's clock, but a move
    // it posts itself by its own: a press read 300 ms late (the message thread
    // waiting on the tool, or a busy machine) counts as a long press, neither a
    // click nor a double click. So the user touches again, at most three times.
    void doubleTouchOpensBox (juce::Point<int> p)
    {
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            velktest::Tool tool (
                {"xdotool", "mousemove", juce::String (p.x), juce::String (p.y), "click", "--repeat", "2", "--delay", "60", "1"});
            ASSERT_TRUE (tool.started());
            ASSERT_TRUE (velktest::pumpUntil ([&] { return !tool.isRunning(); }, 10000)) << "xdotool never ended";

            if (velktest::pumpUntil ([this] { return boxInFront() != nullptr; }, 3000))
                return;

            // Past the double-click time: the next touch starts afresh.
            velktest::pump (juce::MouseEvent::getDoubleClickTimeout() + 100);
        }
    }

    // The modal box in front; the keyboard may stand above it in the modal order.
    juce::Component* boxInFront() const
    {
        auto& modals = *juce::ModalComponentManager::getInstance();

        for (int i = 0; i < modals.getNumModalComponents(); ++i)
            if (auto* c = modals.getModalComponent (i); c != nullptr && c->getTopLevelComponent() != console.getKeyboardWindow())
                return c;

        return nullptr;
    }

    juce::Component* awaitBox()
    {
        juce::Component* box = nullptr;
        velktest::pumpUntil (
            [&]
            {
                box = boxInFront();
                return box != nullptr && box->isShowing();
            },
            10000);
        return box != nullptr && box->isShowing() ? box : nullptr;
    }

    bool boxGone()
    {
        return velktest::pumpUntil ([this] { return boxInFront() == nullptr && !SessionFileActions::isChooserOpen(); }, 5000);
    }

    static juce::TextEditor* firstField (juce::Component& box)
    {
        return velktest::findIn<juce::TextEditor> (box, [] (juce::TextEditor& e) { return e.isShowing() && !e.isReadOnly(); });
    }

    // What of the box the keyboard must never hide: its title, its text
    // fields and its buttons (the folder box and parent-folder button of a
    // file dialog too), by the display's geometry; "" when it hides none. A
    // sliver of an edge may stand under it where the screen leaves no room
    // beside the box (velktest::hides).
    juce::String coveredOf (juce::Component& box)
    {
        auto& keys = *console.getKeyboardWindow();
        auto& boxWindow = *box.getTopLevelComponent();

        if (!velktest::placedOnDisplay (keys, 0) || !velktest::placedOnDisplay (boxWindow, 0))
            return "not settled on the display";

        juce::Array<juce::Component*> parts;
        parts.addArray (velktest::findAllIn<juce::TextEditor> (box, [] (juce::TextEditor& e) { return e.isShowing() && !e.isReadOnly(); }));
        parts.addArray (velktest::findAllIn<juce::Button> (box, [] (juce::Button& b) { return b.isShowing(); }));
        parts.addArray (velktest::findAllIn<juce::ComboBox> (box, [] (juce::ComboBox& c) { return c.isShowing(); }));

        if (parts.size() < 3)
            return "the box shows only " + juce::String (parts.size()) + " fields and buttons";

        // Each part where the display has the box's window, the keyboard's frame as the display has it.
        const auto window = velktest::windowBounds (velktest::windowIdOf (boxWindow));
        const auto onDisplay = [&] (juce::Component& c) { return boxWindow.getLocalArea (&c, c.getLocalBounds()) + window.getPosition(); };
        const auto frame = velktest::frameBounds (velktest::windowIdOf (keys));
        juce::StringArray covered;
        int firstPartTop = window.getBottom();

        for (auto* part : parts)
        {
            const auto area = onDisplay (*part);
            firstPartTop = juce::jmin (firstPartTop, area.getY());

            if (velktest::hides (frame, area))
            {
                auto* button = dynamic_cast<juce::Button*> (part);
                covered.add ((button != nullptr ? button->getButtonText() : part->getName()) + " at " + area.toString());
            }
        }

        if (const auto title = onDisplay (box).withBottom (firstPartTop); velktest::hides (frame, title))
            covered.add ("the title at " + title.toString());

        return covered.isEmpty() ? juce::String() : "the keyboard at " + frame.toString() + " covers " + covered.joinIntoString (", ");
    }

    // Waits until the display has the keyboard clear of the box; what it
    // still covers otherwise.
    juce::String clearOf (juce::Component& box)
    {
        juce::String covered;
        velktest::pumpUntil (
            [&]
            {
                covered = coveredOf (box);
                return covered.isEmpty();
            },
            15000);
        return covered;
    }

    // The keyboard types into this field, once the console has turned it there.
    bool typesInto (juce::TextEditor* field)
    {
        return velktest::pumpUntil (
            [this, field]
            {
                auto* keyboard = console.getKeyboard();
                return keyboard != nullptr && !keyboard->isRenaming() && keyboard->getTarget() == field;
            },
            5000);
    }

    // A real touch on a key: the first of a row once the keyboard stands on
    // top there, the rest straight on.
    void touchKeys (std::initializer_list<int> keys)
    {
        bool first = true;

        for (int key : keys)
        {
            auto& button = console.getKeyboard()->getKey (key);

            if (std::exchange (first, false))
                ASSERT_NO_FATAL_FAILURE (clickOn (button));
            else
                ASSERT_TRUE (velktest::clickAt (button.getScreenBounds().getCentre())) << button.getButtonText();
        }
    }

    // One row in the mapping table, for its page and its box.
    void addKickMuteMapping()
    {
        GenericMidiMapping r;
        r.type = 1;
        r.channel = 1;
        r.number = 5;
        r.target = 107;
        r.action = 3;
        r.name = "Kick mute";
        console.midi.genericMappings.rows = {r};
    }

    std::unique_ptr<velktest::ConsoleTestWindow> main;
};

} // namespace velktest
