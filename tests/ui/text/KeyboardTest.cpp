// The on-screen keyboard and the touch drop-down: keys into a field, rename
// mode following the console's selection, and the block grid.

#include "ComponentSearch.h"
#include "DesktopTools.h"
#include "SurfaceTestSupport.h"
#include "UiTestSupport.h"
#include "session/SceneBankActions.h"
#include "session/SessionApply.h"
#include "session/SessionCapture.h"
#include "session/SessionFileActions.h"
#include "session/SessionJson.h"
#include "session/SessionValidator.h"
#include "ui/console/ConsoleSurface.h"
#include "ui/console/Strip.h"
#include "ui/pages/RoutingDialog.h"
#include "ui/text/KeyboardPlacement.h"
#include "ui/text/NativeBlockInput.h"
#include "ui/text/NativeKeyboard.h"
#include "ui/widgets/DcaStrip.h"
#include "ui/widgets/LayerBank.h"

#include <gtest/gtest.h>

// Last: its macros would clash with the headers above.
#include <X11/Xlib.h>

namespace
{
// A text field on the test display: the keys reach only a field that shows.
struct ShownField : juce::TextEditor
{
    ShownField()
    {
        setBounds (40, 40, 200, 24);
        addToDesktop (0);
        setVisible (true);
    }
};
} // namespace

TEST (NativeKeyboardKeys, typeIntoTheTargetFieldAsTheFrameworksOwnKeys)
{
    struct Case
    {
        const char* name;
        juce::StringArray keys;
        const char* expected;
    };

    const Case cases[] = {
        {"shift stays on", {"SHIFT", "a", "b"}, "xyAB"},          {"shift off again", {"SHIFT", "a", "SHIFT", "a"}, "xyAa"},
        {"digits and signs", {"1", "-", "SPACE", "/"}, "xy1- /"}, {"backspace", {"BACKSPACE"}, "x"},
        {"left then delete", {"LEFT", "LEFT", "DELETE"}, "y"},    {"left, right, type", {"LEFT", "RIGHT", "q"}, "xyq"},
        {"select all replaces", {"SELECT ALL", "z"}, "z"},
    };

    for (auto& c : cases)
    {
        ShownField field;
        field.setText ("xy");
        field.setCaretPosition (2);
        NativeKeyboard keyboard (&field);

        for (auto& k : c.keys)
            keyboard.pressKey (k);

        EXPECT_EQ (field.getText(), c.expected) << c.name;
    }
}

TEST (NativeKeyboardKeys, shiftShowsUpperCaseCaptionsButKeysTypeByTheirOwnCaption)
{
    ShownField field;
    NativeKeyboard keyboard (&field);
    EXPECT_EQ (keyboard.getBounds(), juce::Rectangle<int> (0, 0, 680, 320));
    EXPECT_EQ (keyboard.getKey (20).getButtonText(), "a");
    keyboard.getKey (40).onClick(); // SHIFT
    EXPECT_EQ (keyboard.getKey (20).getButtonText(), "A");
    EXPECT_EQ (keyboard.getKey (0).getButtonText(), "1");
    keyboard.getKey (20).onClick();
    keyboard.getKey (40).onClick();
    EXPECT_EQ (keyboard.getKey (20).getButtonText(), "a");
    keyboard.getKey (20).onClick();
    EXPECT_EQ (field.getText(), "Aa");

    for (int i = 0; i < NativeKeyboard::numKeys; ++i)
    {
        EXPECT_FALSE (keyboard.getKey (i).getWantsKeyboardFocus()) << i;
        EXPECT_FALSE (keyboard.getKey (i).getMouseClickGrabsKeyboardFocus()) << i;
    }

    EXPECT_EQ (keyboard.getKey (9).getBounds(), juce::Rectangle<int> (8 + 664 * 9 / 10, 34, 62, 43));
    EXPECT_EQ (keyboard.getKey (47).getBounds(), juce::Rectangle<int> (8 + 664 * 3 / 4, 274, 162, 40));
}

TEST (NativeKeyboardKeys, enterRunsASingleLineReturnActionAndBreaksAMultiLineField)
{
    ShownField single;
    int returns = 0;
    single.onReturnKey = [&returns] { ++returns; };
    NativeKeyboard keyboard (&single);
    keyboard.pressKey ("ENTER");
    velktest::pumpOnce(); // the field posts its return action
    EXPECT_EQ (returns, 1);

    ShownField multi;
    multi.setMultiLine (true);
    multi.setReturnKeyStartsNewLine (true);
    multi.setText ("a");
    multi.setCaretPosition (1);
    keyboard.setTarget (&multi);
    keyboard.pressKey ("ENTER");
    EXPECT_EQ (multi.getText(), "a\n");
}

TEST (NativeKeyboardKeys, keysAfterTheFieldIsGoneChangeNothingAndSaySo)
{
    auto field = std::make_unique<juce::TextEditor>();
    NativeKeyboard keyboard (field.get());
    EXPECT_EQ (keyboard.getHint().getText(), "Ketik ke field terakhir yang dipilih");
    field.reset();
    keyboard.pressKey ("a");
    keyboard.pressKey ("ENTER");
    EXPECT_EQ (keyboard.getHint().getText(), "Field sudah ditutup. Pilih field lalu buka keyboard kembali.");
}

// A field that no longer shows (its page left, its window closed) takes no
// key and no ENTER; shown again, it takes them.
TEST (NativeKeyboardKeys, aFieldNoLongerShownTakesNoKey)
{
    ShownField field;
    field.setText ("abc");
    field.setCaretPosition (3);
    int returns = 0;
    field.onReturnKey = [&returns] { ++returns; };
    NativeKeyboard keyboard (&field);

    field.setVisible (false);

    for (auto key : {"z", "SELECT ALL", "BACKSPACE", "SPACE", "ENTER"})
        keyboard.pressKey (key);

    velktest::pump (50);
    EXPECT_EQ (field.getText(), "abc");
    EXPECT_EQ (returns, 0);

    field.setVisible (true);
    keyboard.pressKey ("z");
    EXPECT_EQ (field.getText(), "abcz");
}

// A touch on a key takes the display's focus to the keyboard and the field
// takes it back. The framework answers the field's focus loss by queueing its
// text as it stood, and later writes that text back into the field: a key
// that reaches the field in between must stay typed ("mai" came out "ma" on
// a busy machine).
TEST (NativeKeyboardKeys, aKeyTypedWhileTheFieldsFocusLossIsQueuedStaysTyped)
{
    struct Window : juce::Component
    {
        juce::TextEditor field, other;

        Window()
        {
            addAndMakeVisible (field);
            addAndMakeVisible (other);
            field.setBounds (0, 0, 200, 24);
            other.setBounds (0, 30, 200, 24);
            setBounds (40, 40, 200, 60);
            addToDesktop (0);
            setVisible (true);
            toFront (true);
        }
    } window;

    auto& field = window.field;
    NativeKeyboard keyboard (&field);
    auto& keyI = keyboard.getKey (17);
    ASSERT_EQ (keyI.getButtonText(), "i");

    for (const auto* after : {"m", "ma"})
    {
        SCOPED_TRACE (after);
        field.setText ({});
        field.grabKeyboardFocus();
        ASSERT_TRUE (velktest::pumpUntil ([&] { return field.hasKeyboardFocus (false); }, 5000));

        for (auto c : juce::String (after))
            keyboard.pressKey (juce::String::charToString (c));

        // The focus loss is queued first, then the touch on the key.
        window.other.grabKeyboardFocus();
        ASSERT_FALSE (field.hasKeyboardFocus (false));
        keyI.triggerClick();
        velktest::pump (200);
        EXPECT_EQ (field.getText(), juce::String (after) + "i");
    }
}

// A box with nothing to type into holds the keys: none reaches the field
// they typed into before, and ENTER takes the box's answer only when it has
// one (a message's OK), never the first of a question's, which the
// framework's boxes make their Return.
TEST (NativeKeyboardKeys, aBoxWithoutAFieldHoldsTheKeysAndEnterAnswersOnlyALoneButton)
{
    struct Case
    {
        const char* name;
        juce::StringArray buttons;
        int expectedResult; // -1: still up
    };

    const Case cases[] = {
        {"a message", {"OK"}, 0},
        {"a question", {"YES", "NO"}, -1},
        {"the overwrite warning", {"Overwrite", "Cancel"}, -1},
        {"three answers", {"SAVE", "CLOSE WITHOUT SAVE", "CANCEL"}, -1},
    };

    for (auto& c : cases)
    {
        juce::TextEditor behind;
        behind.setText ("kept");
        NativeKeyboard keyboard (&behind);

        // As the framework makes its own boxes: a question's first answer is its Return.
        std::unique_ptr<juce::AlertWindow> made (juce::LookAndFeel::getDefaultLookAndFeel().createAlertWindow (
            "Box", "", c.buttons[0], c.buttons[1], c.buttons[2], juce::MessageBoxIconType::NoIcon, c.buttons.size(), nullptr));
        auto& box = *made;

        int result = -1;
        box.enterModalState (false, juce::ModalCallbackFunction::create ([&result] (int r) { result = r; }));
        keyboard.holdFor (&box);

        for (auto key : {"SELECT ALL", "y", "o", "BACKSPACE", "SPACE", "ENTER", "ENTER"})
            keyboard.pressKey (key);

        velktest::pump (50);
        EXPECT_EQ (behind.getText(), "kept") << c.name;
        EXPECT_EQ (result, c.expectedResult) << c.name;

        if (box.isCurrentlyModal (false))
            box.exitModalState (0);

        velktest::pump (10);
    }
}

TEST (NativeKeyboardRename, completesOnEnterAndWhenSwitchingAway)
{
    juce::StringArray done;
    NativeKeyboard keyboard ("CH 01", [&done] (juce::String text) { done.add (text); });
    EXPECT_TRUE (keyboard.isRenaming());
    EXPECT_TRUE (keyboard.getRenameField().isVisible());
    EXPECT_FALSE (keyboard.getHint().isVisible());
    EXPECT_EQ (keyboard.getRenameField().getBounds(), juce::Rectangle<int> (8, 2, 664, 28));

    // The whole name is selected: typing replaces it.
    for (auto k : {"SHIFT", "k", "i", "c", "k"})
        keyboard.pressKey (k);

    keyboard.pressKey ("ENTER");
    velktest::pumpOnce();
    EXPECT_EQ (done, juce::StringArray ("KICK"));

    keyboard.retarget ("CH 02", [&done] (juce::String text) { done.add ("2:" + text); });
    keyboard.pressKey ("SELECT ALL");
    keyboard.pressKey ("S");

    ShownField field;
    keyboard.setTarget (&field);
    EXPECT_EQ (done, juce::StringArray ({"KICK", "2:S"})) << "switching away completes the rename";
    EXPECT_FALSE (keyboard.isRenaming());
    EXPECT_FALSE (keyboard.getRenameField().isVisible());
    EXPECT_EQ (keyboard.getHint().getText(), "Ketik ke field yang dipilih");
    keyboard.pressKey ("x");
    EXPECT_EQ (field.getText(), "X") << "SHIFT stays on until touched again";
    EXPECT_EQ (done.size(), 2);
}

TEST (NativeKeyboardRename, handsOnOnlyTextTypedSinceItWasShown)
{
    juce::StringArray done;
    NativeKeyboard keyboard ("CH 01", [&done] (juce::String text) { done.add (text); });

    // Nothing typed: neither ENTER nor a switch hands the shown text back.
    keyboard.pressKey ("ENTER");
    velktest::pumpOnce();
    keyboard.retarget ("CH 02", [&done] (juce::String text) { done.add ("2:" + text); });
    juce::TextEditor field;
    keyboard.setTarget (&field);
    EXPECT_TRUE (done.isEmpty()) << done.joinIntoString (",");

    // Typed and handed on by ENTER: a later switch does not hand it on again.
    keyboard.retarget ("CH 03", [&done] (juce::String text) { done.add ("3:" + text); });
    keyboard.pressKey ("x");
    keyboard.pressKey ("ENTER");
    velktest::pumpOnce();
    keyboard.completeRename();
    keyboard.setTarget (&field);
    EXPECT_EQ (done, juce::StringArray ("3:x")) << done.joinIntoString (",");

    // Typed back to what was shown is no rename either.
    keyboard.retarget ("ab", [&done] (juce::String text) { done.add ("4:" + text); });
    keyboard.pressKey ("a");
    keyboard.pressKey ("b");
    keyboard.setTarget (&field);
    EXPECT_EQ (done, juce::StringArray ("3:x")) << done.joinIntoString (",");
}

namespace
{
using R = juce::Rectangle<int>;

// Every place of the keyboard's size on the screen, one pixel apart: the
// least move from home to a place clear of the box, else of its parts (each
// with the gap kept), or -1 when the screen has none.
juce::int64 leastMoveClear (R box, const std::vector<R>& keep, R home, R area, bool ofTheBox)
{
    juce::int64 least = -1;

    for (int y = area.getY(); y + home.getHeight() <= area.getBottom(); ++y)
        for (int x = area.getX(); x + home.getWidth() <= area.getRight(); ++x)
        {
            const R r (x, y, home.getWidth(), home.getHeight());
            bool clear = !ofTheBox || !r.intersects (box.expanded (KeyboardPlacement::gap));

            for (auto& part : keep)
                clear = clear && !r.intersects (part.expanded (KeyboardPlacement::gap));

            const juce::int64 dx = x - home.getX(), dy = y - home.getY();

            if (clear && (least < 0 || dx * dx + dy * dy < least))
                least = dx * dx + dy * dy;
        }

    return least;
}
} // namespace

// The keyboard left over a box moves to the nearest place clear of the box
// where the screen has room, else to the nearest place clear of the box's
// title, fields, labels and buttons, else over as little of them as it can;
// checked against every place on the screen. A keyboard clear of the box
// stays where the user left it.
TEST (KeyboardPlacementRule, movesOnlyOffABoxItWouldCoverToTheNearestPlaceClearOfItOrOfItsParts)
{
    const R fullHd (0, 0, 1920, 1080), keyboard (0, 0, 682, 348);
    const auto corner = [&] (int which)
    {
        return which == 0   ? keyboard.withPosition (fullHd.getTopLeft())
               : which == 1 ? keyboard.withPosition (fullHd.getTopRight() - juce::Point<int> (682, 0))
               : which == 2 ? keyboard.withPosition (fullHd.getBottomLeft() - juce::Point<int> (0, 348))
                            : keyboard.withPosition (fullHd.getBottomRight() - juce::Point<int> (682, 348));
    };

    // A rename box: its title, its field, its buttons.
    const R small (785, 440, 350, 200);
    const std::vector<R> smallParts{{785, 440, 350, 30}, {800, 500, 320, 30}, {900, 600, 80, 26}, {1000, 600, 80, 26}};
    // The save dialog centred on the page: its title, folder box, the words
    // "File name:", the name, New Folder, Save and Cancel; no room beside it.
    const R dialog (660, 258, 600, 540);
    const std::vector<R> dialogParts{{660, 258, 600, 60},  {676, 350, 540, 30},  {668, 716, 60, 22},
                                     {731, 716, 508, 22},  {676, 760, 100, 26}, {1070, 760, 80, 26},
                                     {1160, 760, 80, 26}};

    const struct
    {
        const char* what;
        R area, box;
        const std::vector<R>* keep;
        R home;
        bool roomBeside; // a place clear of the whole box exists
    } cases[] = {
        {"a box in the middle, the keyboard over it", fullHd, small, &smallParts, keyboard.withCentre (small.getCentre()), true},
        {"over its foot", fullHd, small, &smallParts, {600, 600, 682, 348}, true},
        {"over its head", fullHd, small, &smallParts, {700, 100, 682, 348}, true},
        {"over its left side", fullHd, small, &smallParts, {200, 400, 682, 348}, true},
        {"over its right side", fullHd, small, &smallParts, {1000, 380, 682, 348}, true},
        {"the save dialog, from the top left corner", fullHd, dialog, &dialogParts, corner (0), false},
        {"from the top right corner", fullHd, dialog, &dialogParts, corner (1), false},
        {"from the bottom left corner", fullHd, dialog, &dialogParts, corner (2), false},
        {"from the bottom right corner", fullHd, dialog, &dialogParts, corner (3), false},
        {"from the middle", fullHd, dialog, &dialogParts, keyboard.withCentre (dialog.getCentre()), false},
        {"the same under a panel", {0, 30, 1920, 1050}, dialog, &dialogParts, keyboard.withCentre (dialog.getCentre()), false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto placed = KeyboardPlacement::place (c.box, *c.keep, c.home, c.area);
        EXPECT_TRUE (c.area.contains (placed)) << placed.toString();
        EXPECT_EQ (placed.getWidth(), c.home.getWidth());

        for (auto& part : *c.keep)
            EXPECT_FALSE (placed.intersects (part.expanded (KeyboardPlacement::gap))) << placed.toString() << " over " << part.toString();

        EXPECT_EQ (!placed.intersects (c.box.expanded (KeyboardPlacement::gap)), c.roomBeside) << placed.toString();
        const auto d = placed.getPosition() - c.home.getPosition();
        EXPECT_EQ ((juce::int64)d.x * d.x + (juce::int64)d.y * d.y, leastMoveClear (c.box, *c.keep, c.home, c.area, c.roomBeside))
            << "not the nearest place: " << placed.toString();

        // Found again from where it was put, the same place.
        EXPECT_EQ (KeyboardPlacement::place (c.box, *c.keep, placed, c.area), placed);
    }

    // Clear of the box where the user left it: it stays.
    for (const R left : {R (0, 732, 682, 348), R (1135, 440, 682, 348)})
        EXPECT_EQ (KeyboardPlacement::place (small, smallParts, left, fullHd), left);

    // As near down as up: down.
    EXPECT_EQ (KeyboardPlacement::place (small, smallParts, keyboard.withCentre (small.getCentre()), fullHd).getY(), small.getBottom() + 8);

    // A screen with no place clear of the parts: over as little of them as it can.
    const R tiny (0, 0, 1024, 600), middle (337, 200, 350, 200);
    const std::vector<R> middleParts{{350, 260, 324, 130}};
    const auto squeezed = KeyboardPlacement::place (middle, middleParts, keyboard.withCentre (middle.getCentre()), tiny);
    EXPECT_TRUE (tiny.contains (squeezed));
    const auto overOf = [&] (R r) { return (juce::int64)r.getIntersection (middleParts[0].expanded (8)).getWidth() * r.getIntersection (middleParts[0].expanded (8)).getHeight(); };

    for (int y = 0; y + 348 <= 600; y += 4)
        for (int x = 0; x + 682 <= 1024; x += 4)
            ASSERT_LE (overOf (squeezed), overOf ({x, y, 682, 348})) << squeezed.toString() << " covers more than " << x << "," << y;
}

namespace
{
// Counts the times a window gets the keyboard focus, seen from a display
// connection of its own.
class FocusIns
{
public:
    explicit FocusIns (juce::Component& window)
        : display (XOpenDisplay (nullptr)), id ((Window)(juce::pointer_sized_int)window.getWindowHandle())
    {
        if (display != nullptr)
        {
            XSelectInput (display, id, FocusChangeMask);
            XSync (display, False);
        }
    }

    ~FocusIns()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    int count()
    {
        if (display == nullptr)
            return -1;

        XSync (display, False);

        while (XPending (display) > 0)
        {
            XEvent e;
            XNextEvent (display, &e);
            ins += e.type == FocusIn ? 1 : 0;
        }

        return ins;
    }

private:
    Display* display;
    Window id;
    int ins = 0;
};
} // namespace

namespace
{
class ConsoleKeyboard : public velktest::ClockedConsoleTest
{
protected:
    void SetUp() override
    {
        ClockedConsoleTest::SetUp();
        ASSERT_TRUE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty())
            << "needs the test display (run through the test script)";
    }

    // A page holding one text field, shown in the page window.
    juce::TextEditor* presentFieldPage (const juce::String& text)
    {
        auto* page = new juce::Component();
        page->setSize (400, 120);
        auto* field = new juce::TextEditor();
        field->setBounds (10, 40, 300, 30);
        page->addAndMakeVisible (field);
        field->setText (text);
        console.presentRouting (page, "FIELD");
        return field;
    }

    // Whether the field holds the focus for a whole second within 30 s, with
    // `gain` polled (for up to gainMs) whenever it has not: a loaded machine's
    // window manager can activate a window seconds after mapping it.
    static bool holdsFocus (juce::TextEditor* field, const std::function<bool()>& gain, int gainMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + 30000;

        for (auto now = juce::Time::getMillisecondCounter(); now < end; now = juce::Time::getMillisecondCounter())
        {
            if (!velktest::pumpUntil (gain, juce::jmin (gainMs, (int)(end - now))))
                return false;

            if (!velktest::pumpUntil ([field] { return !field->hasKeyboardFocus (false); }, 1000))
                return true;
        }

        return false;
    }

    // The same, the field untouched by the test: the keyboard hands the focus
    // back when its window is activated late.
    static bool keepsFocus (juce::TextEditor* field)
    {
        return holdsFocus (
            field, [field] { return field->hasKeyboardFocus (false); }, 30000);
    }

    // Touches the field until it holds the focus, the window manager's own
    // focus events included: it maps and activates the page window and the
    // keyboard window in its own time, and activating the keyboard late would
    // take the focus from a field touched before.
    bool focusSettled (juce::TextEditor* field)
    {
        if (!velktest::placedOnDisplay (*console.getPageWindow(), 20000))
            return false;

        if (auto* keys = console.getKeyboardWindow(); keys != nullptr && keys->isVisible() && !velktest::placedOnDisplay (*keys, 20000))
            return false;

        auto touched = [this, field]
        {
            if (!field->hasKeyboardFocus (false))
            {
                console.getPageWindow()->toFront (true);
                field->grabKeyboardFocus();
            }

            return field->hasKeyboardFocus (false);
        };

        return holdsFocus (field, touched, 10000);
    }

    // The file dialog once it shows.
    static juce::FileChooserDialogBox* awaitFileBox()
    {
        juce::FileChooserDialogBox* box = nullptr;
        velktest::pumpUntil (
            [&box]
            {
                auto& desktop = juce::Desktop::getInstance();

                for (int i = 0; box == nullptr && i < desktop.getNumComponents(); ++i)
                    box = dynamic_cast<juce::FileChooserDialogBox*> (desktop.getComponent (i));

                return box != nullptr && box->isShowing();
            },
            10000);
        return box != nullptr && box->isShowing() ? box : nullptr;
    }

    juce::Label& stripName (int stripId)
    {
        for (auto& strip : console.getSurface().getStrips())
            if (strip->getStripId() == stripId)
                return strip->name;

        throw std::runtime_error ("strip not on the layer");
    }
};
} // namespace

TEST_F (ConsoleKeyboard, theConsolesKeyboardButtonOpensTheWindowTypingIntoTheLastField)
{
    console.consoleButton (nativeUI::Console::keyboardButton).onClick();
    auto* window = console.getKeyboardWindow();
    ASSERT_NE (window, nullptr);
    EXPECT_TRUE (window->isVisible());
    EXPECT_EQ (window->getName(), "VELK KEYBOARD / NO FIELD") << "no field takes the keys yet";
    EXPECT_TRUE (window->isAlwaysOnTop());
    ASSERT_NE (console.getKeyboard(), nullptr);
    EXPECT_FALSE (console.getKeyboard()->isRenaming());
    EXPECT_EQ (console.getKeyboard()->getTarget(), nullptr);

    // Focus follow: a field touched while the keyboard is open takes the keys.
    auto* field = presentFieldPage ({});
    ASSERT_TRUE (focusSettled (field));
    tickAt (100.0);
    EXPECT_EQ (console.getKeyboard()->getTarget(), field);
    console.getKeyboard()->pressKey ("a");
    EXPECT_EQ (field->getText(), "a");
}

TEST_F (ConsoleKeyboard, renameModeFollowsTheSelectionCompletingEachName)
{
    auto& label = stripName (0);
    label.showEditor();
    ASSERT_TRUE (label.isBeingEdited());
    console.showKeyboard();

    auto* keyboard = console.getKeyboard();
    ASSERT_NE (keyboard, nullptr);
    EXPECT_TRUE (keyboard->isRenaming());
    EXPECT_EQ (keyboard->getRenameField().getText(), "CH 01");
    EXPECT_EQ (console.getKeyboardWindow()->getName(), "VELK KEYBOARD / CH 01");
    EXPECT_FALSE (label.isBeingEdited()) << "the label's own editor closes";

    for (auto k : {"SHIFT", "k", "i", "c", "k"})
        keyboard->pressKey (k);

    // CH 02 selected on the console: CH 01 keeps what was typed.
    console.selectChannel (1);
    tickAt (100.0);
    EXPECT_EQ (m.strips[0].name, "KICK");
    EXPECT_EQ (keyboard->getRenameField().getText(), "CH 02");
    EXPECT_EQ (console.getKeyboardWindow()->getName(), "VELK KEYBOARD / CH 02");
    EXPECT_EQ (console.getSelectedLabel().getText(), "SELECTED\nCH 02");

    // The same strip again does not reload what is being typed.
    keyboard->pressKey ("SELECT ALL");
    keyboard->pressKey ("s");
    tickAt (200.0);
    EXPECT_EQ (keyboard->getRenameField().getText(), "S");

    keyboard->pressKey ("ENTER");
    velktest::pumpOnce();
    EXPECT_EQ (m.strips[1].name, "S");
    EXPECT_EQ (console.getSelectedLabel().getText(), "SELECTED\nS");
}

TEST_F (ConsoleKeyboard, reopeningCompletesThePendingRenameAndNeverKeepsTwoWindows)
{
    auto& label = stripName (2);
    label.showEditor();
    console.showKeyboard();
    console.getKeyboard()->pressKey ("SELECT ALL");
    console.getKeyboard()->pressKey ("v");
    auto* first = console.getKeyboardWindow();
    juce::Component::SafePointer<juce::Component> watch (first);

    console.showKeyboard();
    EXPECT_EQ (m.strips[2].name, "v");
    EXPECT_EQ (watch.getComponent(), nullptr);
    EXPECT_NE (console.getKeyboardWindow(), nullptr);
}

namespace
{
// A way the name of CH 01 changes while the keyboard holds it.
struct NameChange
{
    const char* what;
    std::function<void (nativeUI::Console&, const juce::String&)> rename;
};

// A way the keyboard switches away from CH 01.
struct SwitchAway
{
    const char* what;
    int index;
};
} // namespace

TEST_F (ConsoleKeyboard, aNameChangedElsewhereIsNeverOverwrittenWhenTheKeyboardSwitchesAway)
{
    const NameChange changes[] = {
        {"a session applied (recall or load)",
         [] (nativeUI::Console& c, const juce::String& name)
         {
             auto document = SessionCapture::captureSession (c, true);
             document["channels"][0].getDynamicObject()->setProperty ("name", name);
             SessionApply::applySessionState (c, document);
         }},
        {"the phone", [] (nativeUI::Console& c, const juce::String& name)
         { c.runRemoteCommand (juce::JSON::parse (R"({"type":"nativeStrip","kind":"channel","index":0,"name":")" + name + "\"}")); }},
        {"the name label",
         [this] (nativeUI::Console&, const juce::String& name) { stripName (0).setText (name, juce::sendNotificationSync); }},
    };
    const SwitchAway switches[] = {{"a text field touched", 0}, {"the keyboard opened again", 1}, {"another strip selected", 2}};

    int round = 0;

    for (auto& change : changes)
    {
        for (auto& away : switches)
        {
            const auto where = juce::String (change.what) + ", then " + away.what;
            const auto changed = "NEW" + juce::String (++round);
            // The last round's field is gone, so the name label takes the focus.
            if (auto* page = console.getPageWindow())
                page->setVisible (false);

            console.selectChannel (0);
            stripName (0).showEditor();
            console.showKeyboard();
            auto* keyboard = console.getKeyboard();
            ASSERT_NE (keyboard, nullptr) << where;
            ASSERT_TRUE (keyboard->isRenaming()) << where;

            for (auto k : {"SELECT ALL", "o", "l", "d"})
                keyboard->pressKey (k);

            keyboard->pressKey ("ENTER");
            velktest::pumpOnce();
            ASSERT_EQ (m.strips[0].name, "old") << where;

            change.rename (console, changed);
            ASSERT_EQ (m.strips[0].name, changed) << where;

            if (away.index == 0)
            {
                auto* field = presentFieldPage ({});
                ASSERT_TRUE (focusSettled (field)) << where;
            }
            else if (away.index == 1)
            {
                console.showKeyboard();
            }
            else
            {
                console.selectChannel (1);
            }

            tickAt (now + 100.0);
            EXPECT_EQ (m.strips[0].name, changed) << where;
        }
    }
}

TEST_F (ConsoleKeyboard, aRecallDropsWhatWasTypedOverTheOldNameAndShowsTheRecalledOne)
{
    m.strips[0].name = "HH";
    auto document = SessionCapture::captureSession (console, true);

    stripName (0).showEditor();
    console.showKeyboard();
    auto* keyboard = console.getKeyboard();
    ASSERT_NE (keyboard, nullptr);

    // Typed, not yet handed on; the recall restores the very name shown.
    for (auto k : {"SELECT ALL", "h", "a", "t"})
        keyboard->pressKey (k);

    SessionApply::applySessionState (console, document);
    tickAt (100.0);
    EXPECT_EQ (keyboard->getRenameField().getText(), "HH") << "the keyboard shows the recalled name";
    EXPECT_EQ (console.getSelectedLabel().getText(), "SELECTED\nHH");

    // Switching away now writes nothing; typing again renames as before.
    console.selectChannel (1);
    tickAt (200.0);
    EXPECT_EQ (m.strips[0].name, "HH");
    keyboard->pressKey ("SELECT ALL");
    keyboard->pressKey ("k");
    keyboard->pressKey ("ENTER");
    velktest::pumpOnce();
    EXPECT_EQ (m.strips[1].name, "k");
}

TEST_F (ConsoleKeyboard, everyNameTypedIsCutToWhatASessionKeeps)
{
    const auto tooLong = juce::String::repeatedString ("n", nativeUI::maxNameLength + 44);
    const auto kept = tooLong.substring (0, nativeUI::maxNameLength);

    // The strip's own name label.
    stripName (0).setText (tooLong, juce::sendNotificationSync);
    EXPECT_EQ (m.strips[0].name, kept);
    EXPECT_EQ (stripName (0).getText(), kept);

    // A DCA's name label, on the LINK / DCA layer.
    console.consoleButton (nativeUI::Console::firstLayerButton + nativeUI::Layers::linkDca).triggerClick();
    velktest::pump (100);
    ASSERT_FALSE (console.getDcaStrips().empty());
    auto& dca = *console.getDcaStrips().front();
    dca.name.setText (tooLong, juce::sendNotificationSync);
    EXPECT_EQ (m.dcas[0].name, kept);
    EXPECT_EQ (dca.name.getText(), kept);

    // The keyboard, for a strip and for a DCA; it shows what was kept.
    console.consoleButton (nativeUI::Console::firstLayerButton).triggerClick();
    velktest::pump (100);
    stripName (1).showEditor();
    console.showKeyboard();
    auto* keyboard = console.getKeyboard();
    ASSERT_NE (keyboard, nullptr);
    keyboard->pressKey ("SELECT ALL");
    keyboard->getRenameField().insertTextAtCaret (tooLong + "x");
    keyboard->pressKey ("ENTER");
    velktest::pumpOnce();
    EXPECT_EQ (m.strips[1].name, kept);
    tickAt (100.0);
    EXPECT_EQ (keyboard->getRenameField().getText(), kept);

    console.selectDcaRename (1);
    keyboard->pressKey ("SELECT ALL");
    keyboard->getRenameField().insertTextAtCaret (tooLong);
    keyboard->pressKey ("ENTER");
    velktest::pumpOnce();
    EXPECT_EQ (m.dcas[1].name, kept);

    // The close dialog's SAVE: the next start takes the bank and the resume back.
    m.sceneStorage = true;
    SceneBankActions::saveActiveSceneAndQuit (console);
    EXPECT_EQ (dialogs.quits, 1);
    m.sceneBank.clear();
    SceneBankActions::loadSceneBank (console);
    EXPECT_TRUE (dialogs.requests.empty()) << dialogs.requests.front().message;
    EXPECT_TRUE (m.sceneStorage);
    ASSERT_EQ (m.sceneBank.size(), 1);
    EXPECT_EQ (m.sceneBank[0]["data"]["channels"][1]["name"].toString(), kept);
    const auto resume = SessionJson::readFile (SessionFileActions::lastSavedSessionFile());
    EXPECT_EQ (SceneBankActions::validate (console, resume["data"], false), "");

    // One character more is what the check refuses.
    auto longer = SessionCapture::captureSession (console, true);
    longer["channels"][0].getDynamicObject()->setProperty ("name", kept + "n");
    EXPECT_EQ (SessionValidator::validateSession (longer, false, [] (const juce::String&) { return true; }), "Data channel tidak valid.");
}

TEST (NativeBlockInputGrid, oneGridOfSixColumnsWithTheSelectedItemLitAndNeverTwo)
{
    ASSERT_TRUE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty());
    juce::Component parent;
    parent.setBounds (100, 100, 300, 200);
    parent.addToDesktop (0);
    parent.setVisible (true);

    NativeBlockInput box;
    box.setBounds (10, 10, 120, 22);
    parent.addAndMakeVisible (box);

    for (int id = 1; id <= 51; ++id)
        box.addItem (id == 1 ? juce::String ("NO INPUT") : "ITEM " + juce::String (id), id);

    box.setSelectedId (7, juce::dontSendNotification);
    int changes = 0;
    box.onChange = [&changes] { ++changes; };

    // The grid comes up once our windows stand still, as a menu does.
    box.showPopup();
    ASSERT_TRUE (velktest::pumpUntil ([&] { return box.getCallout() != nullptr; }, 3000));
    auto* callout = box.getCallout();
    box.showPopup();
    velktest::pump (500);
    EXPECT_EQ (box.getCallout(), callout) << "a second touch opens no second grid";

    auto* grid = dynamic_cast<NativeBlockInput::Grid*> (callout->getChildComponent (0));

    for (int i = 0; grid == nullptr && i < callout->getNumChildComponents(); ++i)
        grid = dynamic_cast<NativeBlockInput::Grid*> (callout->getChildComponent (i));

    ASSERT_NE (grid, nullptr);
    EXPECT_EQ (grid->getWidth(), 480);
    EXPECT_EQ (grid->getHeight(), 367);
    ASSERT_EQ (grid->getButtons().size(), 51);
    EXPECT_TRUE (grid->getButtons()[6]->getToggleState());
    EXPECT_FALSE (grid->getButtons()[5]->getToggleState());
    EXPECT_EQ (grid->getButtons()[50]->getBounds(), juce::Rectangle<int> (8 + 77 * 2, 8 + 39 * 8, 73, 35));

    grid->getButtons()[10]->onClick();
    EXPECT_EQ (changes, 0) << "the change runs after the click";
    ASSERT_TRUE (velktest::pumpUntil ([&] { return box.getCallout() == nullptr && changes == 1; }, 3000));
    EXPECT_EQ (box.getSelectedId(), 11);

    box.setEnabled (false);
    box.showPopup();
    velktest::pump (500);
    EXPECT_EQ (box.getCallout(), nullptr) << "a disabled box opens nothing";
}

TEST_F (ConsoleKeyboard, aRealClickOnThePageWindowsKeyboardLeavesTheCaretInThePagesField)
{
    auto* field = presentFieldPage ("abcd");
    ASSERT_TRUE (focusSettled (field));
    field->setCaretPosition (2);

    const auto centre = console.getPageWindow()->getKeyboardButton().getScreenBounds().getCentre();
    ASSERT_TRUE (field->hasKeyboardFocus (false));
    ASSERT_TRUE (velktest::clickAt (centre));
    ASSERT_TRUE (velktest::pumpUntil ([this] { return console.getKeyboardWindow() != nullptr; }, 10000))
        << "the click never reached KEYBOARD";

    // The window manager activates the new keyboard window once it maps it,
    // however late; the field has the focus back once the page window has it.
    ASSERT_TRUE (velktest::placedOnDisplay (*console.getKeyboardWindow(), 20000));
    velktest::syncMessages();
    EXPECT_TRUE (keepsFocus (field)) << "the field keeps the focus";
    EXPECT_TRUE (console.getPageWindow()->getPeer()->isFocused());
    EXPECT_EQ (field->getCaretPosition(), 2);
    ASSERT_NE (console.getKeyboard(), nullptr);
    EXPECT_EQ (console.getKeyboard()->getTarget(), field);

    // A real touch on a key types at the caret and leaves the focus where it was.
    auto& x = console.getKeyboard()->getKey (31);
    ASSERT_EQ (x.getButtonText(), "x");
    velktest::clickAt (x.getScreenBounds().getCentre());
    ASSERT_TRUE (velktest::pumpUntil ([field] { return field->getText() == "abxcd"; }, 5000)) << field->getText();
    EXPECT_TRUE (keepsFocus (field));
    EXPECT_EQ (field->getCaretPosition(), 3);
}

TEST_F (ConsoleKeyboard, realTouchesTypeIntoTheSaveDialogsFileNameWhileItIsOpen)
{
    struct CloseChooser
    {
        ~CloseChooser() { SessionFileActions::discardChooser(); }
    } closeChooser;

    ASSERT_TRUE (velktest::testHome().getChildFile ("Documents").createDirectory()); // where the dialog opens
    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;

    // The page window (for its KEYBOARD) at the left, the dialog at the right,
    // as a user drags them: the keyboard window opens between them.
    presentFieldPage ({});
    auto* page = console.getPageWindow();
    page->setTopLeftPosition (area.getX() + 20, area.getY() + 20);
    ASSERT_TRUE (velktest::placedOnDisplay (*page));

    SessionFileActions::saveSession (console);
    auto* box = awaitFileBox();
    ASSERT_NE (box, nullptr) << "no save dialog";
    ASSERT_TRUE (box->isCurrentlyModal());
    box->setTopLeftPosition (area.getRight() - box->getWidth() - 20, area.getY() + 20);
    ASSERT_TRUE (velktest::placedOnDisplay (*box));

    auto* fileName = velktest::findIn<juce::TextEditor> (*box, [] (juce::TextEditor& e) { return e.isShowing(); });
    ASSERT_NE (fileName, nullptr);
    const juce::String shown ("VELK Native.korvannative");
    ASSERT_EQ (fileName->getText(), shown);

    // The file name touched, then the page window's KEYBOARD.
    ASSERT_EQ (velktest::clickOnShown (*fileName), "");
    ASSERT_TRUE (velktest::pumpUntil ([fileName] { return fileName->hasKeyboardFocus (false); }, 5000));
    tickAt (100.0);
    const int caret = fileName->getCaretPosition();

    ASSERT_EQ (velktest::clickOnShown (page->getKeyboardButton()), "");
    ASSERT_TRUE (velktest::pumpUntil ([this] { return console.getKeyboard() != nullptr; }, 5000))
        << "KEYBOARD did nothing while the dialog was open";
    EXPECT_EQ (console.getKeyboard()->getTarget(), fileName);

    // Two keys: the second must not replace the first.
    for (int key : {31, 32}) // "x", "c"
        ASSERT_EQ (velktest::clickOnShown (console.getKeyboard()->getKey (key)), "") << key;

    const auto expected = shown.substring (0, caret) + "xc" + shown.substring (caret);
    EXPECT_TRUE (velktest::pumpUntil ([&] { return fileName->getText() == expected; }, 5000))
        << fileName->getText().toStdString() << " instead of " << expected.toStdString();
    EXPECT_TRUE (box->isCurrentlyModal (false)) << "the dialog stays open";

    // Touches on the file name and on the keys in turn, the keyboard lifted
    // over the dialog: a touch on the name never gives the keyboard window
    // the focus (racing the touch, that could leave nothing focused), and a
    // touch on a key leaves it with the name.
    auto* keyboardWindow = console.getKeyboardWindow();
    auto& mKey = console.getKeyboard()->getKey (36);
    tickAt (200.0);
    ASSERT_TRUE (velktest::pumpUntil ([&] { return velktest::stackedAbove (*keyboardWindow, *box); }, 5000));
    FocusIns keyboardFocus (*keyboardWindow);
    auto typed = expected;

    for (int round = 0; round < 3; ++round)
    {
        const int focusedBefore = keyboardFocus.count();
        ASSERT_EQ (velktest::clickOnShown (*fileName), "") << round;
        ASSERT_TRUE (velktest::pumpUntil ([fileName] { return fileName->hasKeyboardFocus (false); }, 5000)) << round;
        velktest::pump (300);
        EXPECT_EQ (keyboardFocus.count(), focusedBefore) << "the touch on the name gave the keyboard window the focus, " << round;
        const int at = fileName->getCaretPosition();
        ASSERT_EQ (velktest::clickOnShown (mKey), "") << round;
        typed = typed.substring (0, at) + "m" + typed.substring (at);
        ASSERT_TRUE (velktest::pumpUntil ([&] { return fileName->getText() == typed; }, 5000)) << fileName->getText() << " instead of " << typed;
        EXPECT_TRUE (velktest::pumpUntil ([fileName] { return fileName->hasKeyboardFocus (false); }, 5000)) << round;
    }

    // Moved over the dialog, the keyboard stays above it and its keys type.
    const auto offset = mKey.getScreenBounds().getCentre() - keyboardWindow->getScreenPosition();
    keyboardWindow->setTopLeftPosition (box->getScreenBounds().getCentre() - offset);
    ASSERT_TRUE (velktest::placedOnDisplay (*keyboardWindow));
    ASSERT_TRUE (box->getScreenBounds().contains (mKey.getScreenBounds().getCentre()));
    EXPECT_TRUE (velktest::pumpUntil ([&] { return velktest::stackedAbove (*keyboardWindow, *box); }, 5000))
        << "the dialog stands above the keyboard";
    const int at = fileName->getCaretPosition();
    ASSERT_EQ (velktest::clickOnShown (mKey), "");
    const auto withM = typed.substring (0, at) + "m" + typed.substring (at);
    EXPECT_TRUE (velktest::pumpUntil ([&] { return fileName->getText() == withM; }, 5000))
        << fileName->getText().toStdString() << " instead of " << withM.toStdString();
}

TEST_F (ConsoleKeyboard, overTheSaveDialogTheKeyboardLeavesTheFileNameAndTheButtonsFree)
{
    struct CloseChooser
    {
        ~CloseChooser() { SessionFileActions::discardChooser(); }
    } closeChooser;

    ASSERT_TRUE (velktest::testHome().getChildFile ("Documents").createDirectory());
    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;

    // The page window (for its KEYBOARD) in a corner, the dialog in the middle.
    presentFieldPage ({});
    auto* page = console.getPageWindow();
    page->setTopLeftPosition (area.getX() + 20, area.getY() + 20);
    ASSERT_TRUE (velktest::placedOnDisplay (*page));

    SessionFileActions::saveSession (console);
    auto* box = awaitFileBox();
    ASSERT_NE (box, nullptr) << "no save dialog";
    // The framework centres it on the active window, or on the screen while
    // none is: on the screen, whichever the window manager has activated yet.
    box->setCentrePosition (area.getCentre());
    ASSERT_TRUE (velktest::placedOnDisplay (*box));

    auto* fileName = velktest::findIn<juce::TextEditor> (*box, [] (juce::TextEditor& e) { return e.isShowing(); });
    ASSERT_NE (fileName, nullptr);
    juce::Array<juce::Component*> keep{fileName};

    for (auto* b : velktest::findAllIn<juce::TextButton> (*box, [] (juce::TextButton& b) { return b.isShowing(); }))
        keep.add (b);

    ASSERT_GE (keep.size(), 3) << "the file name, Save and Cancel";

    ASSERT_EQ (velktest::clickOnShown (*fileName), "");
    ASSERT_TRUE (velktest::pumpUntil ([fileName] { return fileName->hasKeyboardFocus (false); }, 5000));
    tickAt (100.0);
    const auto stacked = velktest::stackingOf ({page, box});
    ASSERT_EQ (stacked.size(), 2);

    ASSERT_EQ (velktest::clickOnShown (page->getKeyboardButton()), "");
    ASSERT_TRUE (velktest::pumpUntil ([this] { return console.getKeyboard() != nullptr; }, 5000));
    auto* keyboardWindow = console.getKeyboardWindow();
    ASSERT_TRUE (velktest::placedOnDisplay (*keyboardWindow, 20000));
    EXPECT_EQ (velktest::hiddenBy (*keyboardWindow, keep), "");

    // Its keys type into the name it leaves in view.
    const auto shown = fileName->getText();
    const int caret = fileName->getCaretPosition();
    ASSERT_EQ (velktest::clickOnShown (console.getKeyboard()->getKey (31)), ""); // "x"
    EXPECT_TRUE (
        velktest::pumpUntil ([&] { return fileName->getText() == shown.substring (0, caret) + "x" + shown.substring (caret); }, 5000))
        << fileName->getText();
    EXPECT_EQ (velktest::stackingOf ({page, box}), stacked) << "the keyboard restacked the other windows";

    // The next dialog, the keyboard left over where its buttons come up: it
    // moves clear once it turns to the new file name.
    auto* cancel = velktest::findIn<juce::TextButton> (*box, [] (juce::TextButton& b) { return b.getButtonText() == "Cancel"; });
    ASSERT_NE (cancel, nullptr);
    ASSERT_EQ (velktest::clickOnShown (*cancel), "");
    ASSERT_TRUE (velktest::pumpUntil ([] { return awaitFileBox() == nullptr; }, 5000));
    SessionFileActions::saveSession (console);
    box = awaitFileBox();
    ASSERT_NE (box, nullptr) << "no second save dialog";
    box->setCentrePosition (area.getCentre());
    ASSERT_TRUE (velktest::placedOnDisplay (*box));
    fileName = velktest::findIn<juce::TextEditor> (*box, [] (juce::TextEditor& e) { return e.isShowing(); });
    ASSERT_NE (fileName, nullptr);
    keep = {fileName};
    keep.addArray (velktest::findAllIn<juce::TextButton> (*box, [] (juce::TextButton& b) { return b.isShowing(); }));

    // The frame's top between the file name and the buttons.
    const auto id = velktest::windowIdOf (*keyboardWindow);
    const int title = velktest::windowBounds (id).getY() - velktest::frameBounds (id).getY();
    int buttonsTop = area.getBottom();

    for (int i = 1; i < keep.size(); ++i)
        buttonsTop = juce::jmin (buttonsTop, velktest::displayBoundsOf (*keep[i]).getY());

    const int between = (velktest::displayBoundsOf (*fileName).getBottom() + buttonsTop) / 2;
    keyboardWindow->setTopLeftPosition (box->getScreenBounds().getCentreX() - keyboardWindow->getWidth() / 2, between + title);
    ASSERT_TRUE (velktest::placedOnDisplay (*keyboardWindow));
    ASSERT_NE (velktest::hiddenBy (*keyboardWindow, keep), "") << "the keyboard never stood over the buttons";

    ASSERT_EQ (velktest::clickOnShown (*fileName), "");
    ASSERT_TRUE (velktest::pumpUntil ([fileName] { return fileName->hasKeyboardFocus (false); }, 5000));
    tickAt (200.0);
    EXPECT_EQ (console.getKeyboard()->getTarget(), fileName);
    ASSERT_TRUE (velktest::placedOnDisplay (*keyboardWindow));
    EXPECT_EQ (velktest::hiddenBy (*keyboardWindow, keep), "");
}
