// The on-screen keyboard typing into the console's boxes that hold a text
// field (the tempo box, the mapping box, every file dialog) as a touch-only
// user meets them: real clicks on the console, the page window and the keys,
// and where the display has the windows read back from it.

#include "ComponentSearch.h"
#include "DesktopTools.h"
#include "KeyboardBoxes.h"
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "session/SessionFileActions.h"
#include "ui/midi/GenericMidiTablePage.h"
#include "ui/pages/RoutingDialog.h"
#include "ui/scenes/SceneBankPage.h"
#include "ui/scenes/SessionMenu.h"
#include "ui/text/NativeKeyboard.h"
#include "ui/widgets/RoutePanel.h"

#include <gtest/gtest.h>

namespace
{
using nativeUI::Console;

using velktest::KeyboardFrom;
using velktest::KeyboardIntoBoxes;
using velktest::nameOf;
namespace Key = velktest::Key;

//==============================================================================
// The tempo box and the mapping box, typed on the keys and confirmed by ENTER.
enum class TextBox
{
    // Each value picks a way to the box, the text typed and the place where the result is read.
    // The tempo box is reached by a click on the console's button, the mapping box by a double
    // touch on a table row.
    tempo,
    mappingName
};

// One parameter of the suite: the box to type into, and whether the keyboard is opened from the
// console or from the page.
struct TextBoxCase
{
    // Becomes part of the test's name, so it has to be unique in the table and hold nothing but
    // letters, digits and underscores.
    const char* name;
    TextBox box;
    KeyboardFrom from;
};

const TextBoxCase textBoxes[] = {
    {"theTempoBoxFromTheConsolesKeyboard", TextBox::tempo, KeyboardFrom::console},
    {"theTempoBoxFromThePagesKeyboard", TextBox::tempo, KeyboardFrom::page},
    {"theMappingBoxFromTheConsolesKeyboard", TextBox::mappingName, KeyboardFrom::console},
    {"theMappingBoxFromThePagesKeyboard", TextBox::mappingName, KeyboardFrom::page},
};

// GoogleTest finds this through the parameter's own namespace and prints the case's name on a
// failure; without it the struct would be shown as raw bytes.
void PrintTo (const TextBoxCase& c, std::ostream* os)
{
    *os << c.name;
}

class KeyboardIntoTextBoxes : public KeyboardIntoBoxes, public ::testing::WithParamInterface<TextBoxCase>
{
protected:
    void SetUp() override
    {
        KeyboardIntoBoxes::SetUp();

        // A fatal failure in the base SetUp() returns from that function alone, so it has to be
        // checked here before the fixture's members are used.
        if (HasFatalFailure())
            return;

        // Gives the table its row 0, which openBox() touches and result() reads.
        addKickMuteMapping();

        // A page in the page window, for its KEYBOARD: the mapping table.
        console.showGenericMidiTable();
        ASSERT_NO_FATAL_FAILURE (awaitPage());
        // openBox() compares that caption with m.tempo, so the tick has to come before the first
        // box is opened.
        tickAt (now + 100.0); // the tick shows the tempo on its button
    }

    bool tempo() const { return GetParam().box == TextBox::tempo; }

    // Clicks the box open but does not wait for it: the caller follows with awaitBox(). The
    // keyboard is dragged off the target before each click, because in the second round it is
    // still open and could take the click itself. The assertions return from this function alone,
    // so callers wrap it in ASSERT_NO_FATAL_FAILURE.
    void openBox()
    {
        if (tempo())
        {
            auto& button = console.consoleButton (Console::tempoButton);
            // One decimal, as in result(): a tempo of 120 reads "120.0 BPM".
            ASSERT_EQ (button.getButtonText(), juce::String (m.tempo, 1) + " BPM");
            ASSERT_NO_FATAL_FAILURE (dragKeyboardOff (button.getScreenBounds()));
            ASSERT_NO_FATAL_FAILURE (clickOn (button));
            return;
        }

        // A double touch on the row's name.
        auto& page = dynamic_cast<Console::GenericMidiTablePage&> (*console.getPageWindow()->getContentComponent());
        auto& table = page.getUpperTable();
        // The cell of column id 1 in row 0. The true asks for a position relative to the table's
        // own top left corner, so adding the table's screen position turns it into the screen
        // point that a real touch needs.
        const auto cell = table.getCellPosition (1, 0, true).translated (table.getScreenX(), table.getScreenY()).getCentre();
        ASSERT_TRUE (velktest::placedOnDisplay (*console.getPageWindow()));
        // The rectangle from cell to cell is empty; expanded by 20 it covers 40 by 40 pixels
        // around the touch. For a cell centre at (300, 200) the keyboard has to leave x 280 to 320
        // and y 180 to 220.
        ASSERT_NO_FATAL_FAILURE (dragKeyboardOff (juce::Rectangle<int> (cell, cell).expanded (20)));
        ASSERT_NO_FATAL_FAILURE (doubleTouchOpensBox (cell));
    }

    // What ENTER set, as the box's first button would.
    juce::String result() const { return tempo() ? juce::String (m.tempo, 1) : console.midi.genericMappings.rows[0].name; }
};
} // namespace

// The rounds depend on their order: the first opens the box and then the keyboard, the second
// opens the box again under the keyboard the first one left open. Box and field are looked up anew
// in each round, since ENTER closes the box and its field goes with it.
TEST_P (KeyboardIntoTextBoxes, theKeyboardTypesIntoTheBoxClearOfItAndEnterConfirms)
{
    const struct
    {
        bool keyboardFirst; // the box opened again, the keyboard still open
        // Differs between the rounds, so the value set by the first cannot pass for the second's:
        // "95" then "96" for the tempo, "k5" then "k6" for the name.
        int digit;
    } rounds[] = {{false, 5}, {true, 6}};

    for (const auto& round : rounds)
    {
        SCOPED_TRACE (round.keyboardFirst ? "the box opened with the keyboard open" : "the keyboard opened over the box");
        const auto digit = juce::String (round.digit);

        // Closing the box in the first round must not have closed the keyboard, or this round
        // would test nothing new.
        if (round.keyboardFirst)
            ASSERT_TRUE (keyboardShowing());

        ASSERT_NO_FATAL_FAILURE (openBox());
        auto* box = awaitBox();
        ASSERT_NE (box, nullptr) << "the box never opened";
        ASSERT_TRUE (velktest::placedOnDisplay (*box));
        auto* field = firstField (*box);
        ASSERT_NE (field, nullptr);

        if (!round.keyboardFirst)
            ASSERT_NO_FATAL_FAILURE (openKeyboard (GetParam().from));

        ASSERT_TRUE (typesInto (field)) << "the keyboard does not type into the box";
        // clearOf() answers with a text that is empty when the keyboard is clear of the box;
        // comparing it with "" prints that text on a failure.
        EXPECT_EQ (clearOf (*box), "");

        auto& keyboard = *console.getKeyboard();

        if (!round.keyboardFirst)
        {
            // SHIFT shows its captions, and goes off again.
            ASSERT_NO_FATAL_FAILURE (touchKeys ({Key::shift}));
            EXPECT_EQ (keyboard.getKey (Key::a).getButtonText(), "A");
            ASSERT_NO_FATAL_FAILURE (touchKeys ({Key::shift}));
            EXPECT_EQ (keyboard.getKey (Key::a).getButtonText(), "a");
        }

        // The whole text replaced by what is typed, then ENTER.
        const auto typed = (tempo() ? "9" : "k") + digit;
        // The box opens with its present value in the field, so without selectAll the two
        // characters would be added to that value instead of replacing it.
        ASSERT_NO_FATAL_FAILURE (touchKeys ({Key::selectAll, Key::of (typed[0]), Key::of (typed[1])}));
        EXPECT_EQ (field->getText(), typed);
        ASSERT_NO_FATAL_FAILURE (touchKeys ({Key::enter}));
        ASSERT_TRUE (boxGone()) << "ENTER left the box open";
        // The field holds the text as typed, but result() formats the tempo with one decimal: "95"
        // is expected back as "95.0", while "k5" comes back unchanged.
        const auto expected = tempo() ? typed + ".0" : typed;
        // Polled for up to five seconds, so the value may be set a little after the box has gone.
        // It is read from the model and not from the field, which no longer exists here.
        EXPECT_TRUE (velktest::pumpUntil ([&] { return result() == expected; }, 5000)) << result();
    }
}

INSTANTIATE_TEST_SUITE_P (TheConsolesTextBoxes, KeyboardIntoTextBoxes, ::testing::ValuesIn (textBoxes),
                          [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
// Every file dialog, from every way to it.
namespace
{
// Decides which page SetUp() shows and which way openDialog() takes.
enum class OpenedFrom
{
    scenePage,
    sessionMenu, // the title button's menu, the scene page closed
    tablePage,
    editorPage
};

// One file dialog and one way to it. The button text is compared exactly, with a page button's
// caption or with a menu item's text, and the title with the name of the dialog that opens, so a
// changed caption in the console has to be changed here too.
struct FileDialogCase
{
    const char* name;
    OpenedFrom from;
    const char* button; // the page's button
    const char* title;  // the dialog's
};

const FileDialogCase fileDialogs[] = {
    {"saveFileOnTheScenePage", OpenedFrom::scenePage, "SAVE FILE", "Save Native Session"},
    {"recallFileOnTheScenePage", OpenedFrom::scenePage, "RECALL FILE", "Recall Native Session"},
    {"saveSessionAsWithTheScenePageClosed", OpenedFrom::sessionMenu, "SAVE SESSION AS...", "Save Native Session"},
    {"recallSessionWithTheScenePageClosed", OpenedFrom::sessionMenu, "RECALL SESSION FROM FILE...", "Recall Native Session"},
    {"theMappingTablesImport", OpenedFrom::tablePage, "IMPORT", "Import MIDI"},
    {"theMappingTablesExport", OpenedFrom::tablePage, "EXPORT", "Export MIDI"},
    {"theMappingEditorsImport", OpenedFrom::editorPage, "IMPORT MAPPINGS JSON / replaces current mapping set", "Import MIDI mappings"},
    {"theMappingEditorsExport", OpenedFrom::editorPage, "EXPORT MAPPINGS JSON", "Export MIDI mappings"},
};

void PrintTo (const FileDialogCase& c, std::ostream* os)
{
    *os << c.title << " from " << c.button;
}

class KeyboardIntoFileDialogs : public KeyboardIntoBoxes, public ::testing::WithParamInterface<FileDialogCase>
{
protected:
    void SetUp() override
    {
        KeyboardIntoBoxes::SetUp();

        if (HasFatalFailure())
            return;

        // One page for each way in, and no default, so that a compiler which warns about unhandled
        // enumerators points here when one is added.
        switch (GetParam().from)
        {
        case OpenedFrom::scenePage:
            console.showSceneBank();
            break;
        case OpenedFrom::tablePage:
            console.showGenericMidiTable();
            break;
        case OpenedFrom::editorPage:
            console.showGenericMidiAdvanced();
            break;
        // Returns before awaitPage(), since no page is opened on this way and there is nothing to
        // wait for.
        case OpenedFrom::sessionMenu:
            return;
        }

        ASSERT_NO_FATAL_FAILURE (awaitPage());
    }

    // Also decides whether the rounds that open the keyboard from the page are run.
    bool hasPage() const { return GetParam().from != OpenedFrom::sessionMenu; }

    // Searches the page window's content by caption and gives null when no button matches. It
    // needs an open page window, so it is called only where hasPage() is true.
    juce::Button* pageButton()
    {
        auto* content = console.getPageWindow()->getContentComponent();
        return velktest::findIn<juce::Button> (*content, [] (juce::Button& b) { return b.getButtonText() == GetParam().button; });
    }

    // Opens the dialog by the session menu or by the page's button, and leaves the waiting to
    // awaitDialog(). It runs once in each round, with the keyboard open or closed, so both ways
    // first drag the keyboard off what they click.
    void openDialog()
    {
        if (!hasPage())
        {
            ASSERT_NO_FATAL_FAILURE (dragKeyboardOff (console.consoleButton (Console::titleButton).getScreenBounds()));
            ASSERT_NO_FATAL_FAILURE (clickOn (console.consoleButton (Console::titleButton)));
            // Exactly one menu may be waiting, in later rounds too, so an earlier round must not
            // have left one behind.
            ASSERT_EQ (menus.pending.size(), 1u) << "no session menu";
            // The newest menu is the one this click asked for. Its item is found by text and then
            // picked by id, so the item's position in the menu does not matter.
            const auto& items = menus.menus.back();
            const auto item = std::find_if (items.begin(), items.end(), [] (const auto& i) { return i.text == GetParam().button; });
            ASSERT_NE (item, items.end());
            menus.pick (item->id);
            return;
        }

        auto* button = pageButton();
        ASSERT_NE (button, nullptr) << GetParam().button;

        // The editor's buttons sit below the fold: scrolled into view, as a user does.
        if (auto* panel = dynamic_cast<nativeUI::RoutePanel*> (console.getPageWindow()->getContentComponent()))
        {
            auto& view = panel->getViewport();
            // The button's top left corner in the coordinates of the scrolled content, whatever
            // components lie between the two.
            const auto at = view.getViewedComponent()->getLocalPoint (button, juce::Point<int>());
            // Leaves 20 pixels above the button: at 600 the view moves to 580, and at 10 the
            // result of -10 is held at 0. This has to come before the button's screen bounds are
            // read below, as scrolling changes them.
            view.setViewPosition (0, juce::jmax (0, at.y - 20));
        }

        ASSERT_NO_FATAL_FAILURE (dragKeyboardOff (button->getScreenBounds()));
        ASSERT_NO_FATAL_FAILURE (clickOn (*button));
    }

    // Null both when no box opened and when the box is of another type. The checks on title and
    // place are EXPECTs because a fatal assertion cannot be used in a function that returns a
    // value.
    juce::FileChooserDialogBox* awaitDialog()
    {
        auto* box = dynamic_cast<juce::FileChooserDialogBox*> (awaitBox());

        if (box == nullptr)
            return nullptr;

        EXPECT_EQ (box->getName(), GetParam().title);
        EXPECT_TRUE (velktest::placedOnDisplay (*box));
        return box;
    }
};
} // namespace

// Two rounds for each keyboard button: the first opens the keyboard over the dialog, the second
// opens the dialog again with that keyboard still open. A round with keyboardFirst therefore
// relies on the one before it.
TEST_P (KeyboardIntoFileDialogs, theKeyboardStandsClearOfTheDialogAndTypesIntoItsFileName)
{
    const struct
    {
        KeyboardFrom from;
        bool keyboardFirst; // the keyboard still open from the last dialog
        // A single character: its first character is touched, but the whole string goes into the
        // expected text.
        const char* key;
    } rounds[] = {
        {KeyboardFrom::console, false, "x"},
        {KeyboardFrom::console, true, "c"},
        {KeyboardFrom::page, false, "v"},
        {KeyboardFrom::page, true, "b"},
    };

    for (const auto& round : rounds)
    {
        // Without a page there is no page button to open the keyboard from, so the session menu's
        // cases run the two console rounds only.
        if (round.from == KeyboardFrom::page && !hasPage())
            continue;

        SCOPED_TRACE (juce::String (nameOf (round.from)) +
                      (round.keyboardFirst ? ", the dialog opened again with the keyboard open" : ", the keyboard opened over the dialog"));

        // The third round would otherwise start with the keyboard left open by the console's
        // rounds, and the page's button would not be what opens it.
        if (!round.keyboardFirst)
            closeKeyboard();

        ASSERT_NO_FATAL_FAILURE (openDialog());
        auto* box = awaitDialog();
        ASSERT_NE (box, nullptr) << "no dialog";
        auto* fileName = firstField (*box);
        ASSERT_NE (fileName, nullptr);

        if (!round.keyboardFirst)
            ASSERT_NO_FATAL_FAILURE (openKeyboard (round.from));

        // Never the field touched first: the keyboard finds it.
        ASSERT_TRUE (typesInto (fileName)) << "the keyboard does not type into the file name";
        EXPECT_EQ (clearOf (*box), "");

        // Text and caret are read before the key is touched, as both change with it.
        const auto shown = fileName->getText();
        const int caret = fileName->getCaretPosition();
        ASSERT_NO_FATAL_FAILURE (touchKeys ({Key::of (round.key[0])}));
        // The key goes in at the caret and the rest stays: with "show.json" and the caret at 4,
        // "x" gives "showx.json". This counts on nothing being selected, since a key would replace
        // a selection.
        const auto expected = shown.substring (0, caret) + round.key + shown.substring (caret);
        EXPECT_TRUE (velktest::pumpUntil ([&] { return fileName->getText() == expected; }, 5000))
            << fileName->getText() << " instead of " << expected;

        // Every round leaves by Cancel, so no file is chosen and the next round can open the same
        // dialog again.
        auto* cancel = velktest::findIn<juce::TextButton> (*box, [] (juce::TextButton& b) { return b.getButtonText() == "Cancel"; });
        ASSERT_NE (cancel, nullptr);
        ASSERT_NO_FATAL_FAILURE (clickOn (*cancel));
        ASSERT_TRUE (boxGone()) << "Cancel left the dialog open";
    }
}

INSTANTIATE_TEST_SUITE_P (EveryFileDialog, KeyboardIntoFileDialogs, ::testing::ValuesIn (fileDialogs),
                          [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
// Where the keyboard stands around a box, and the stacking of the keyboard,
// the box and a main window the window manager shows in full screen.
namespace
{
// Not parameterised: these tests all use the tempo box, and look at window frames and stacking as
// the display reports them.
class KeyboardAroundBoxes : public KeyboardIntoBoxes
{
protected:
    void SetUp() override
    {
        KeyboardIntoBoxes::SetUp();

        if (HasFatalFailure())
            return;

        tickAt (now + 100.0); // the tick shows the tempo on its button
    }

    juce::Button& tempoButton() { return console.consoleButton (Console::tempoButton); }

    // Unlike openBox() above, this does not move the keyboard out of the way: the tempo button has
    // to be uncovered before the call. A failed click is recorded without ending the test, so
    // callers check the result for null.
    juce::Component* openTempoBox()
    {
        EXPECT_EQ (clickOnShown (tempoButton()), "");
        return awaitBox();
    }

    static juce::String clickOnShown (juce::Component& c) { return velktest::clickOnShown (c); }

    // The frame as the display has it, read anew on each call, so it follows drags and the
    // keyboard's own moves. The keyboard window has to exist.
    juce::Rectangle<int> keyboardFrame() { return velktest::frameBounds (velktest::windowIdOf (*console.getKeyboardWindow())); }

    // A real drag of a window by the middle of its title bar.
    static void dragByTitle (juce::Component& window, juce::Point<int> by)
    {
        const auto frame = velktest::frameBounds (velktest::windowIdOf (window));
        const auto inner = velktest::windowBounds (velktest::windowIdOf (window));
        // The title bar lies between the top of the frame and the top of the window inside it:
        // with 100 and 124 the press lands at 112. This needs a window manager that draws a title
        // bar, as otherwise both tops are the same.
        const juce::Point<int> from (frame.getCentreX(), (frame.getY() + inner.getY()) / 2);
        const auto to = from + by;
        velktest::runTool ({"xdotool", "mousemove", juce::String (from.x), juce::String (from.y), "mousedown", "1"});
        velktest::pump (150);
        // A stop halfway with the button held, so the window manager sees movement before the
        // release: a drag by (0, 190) passes 95 first.
        velktest::runTool ({"xdotool", "mousemove", juce::String (from.x + by.x / 2), juce::String (from.y + by.y / 2)});
        velktest::pump (150);
        velktest::runTool ({"xdotool", "mousemove", juce::String (to.x), juce::String (to.y), "mouseup", "1"});
        velktest::pump (300);
    }
};
} // namespace

TEST_F (KeyboardAroundBoxes, theKeyboardGoesBackWhereTheUserLeftItOnceTheBoxCloses)
{
    ASSERT_NO_FATAL_FAILURE (openKeyboard (KeyboardFrom::console));
    ASSERT_TRUE (velktest::placedOnDisplay (*console.getKeyboardWindow()));

    // The user drags the keyboard off the middle, clear of the tempo button.
    auto& keys = *console.getKeyboardWindow();
    // The way from the keyboard's bottom left corner to a point 20 pixels inside the screen's.
    // With the screen's corner at (0, 1080) and the keyboard's at (460, 1000), the drag is (-440,
    // 60).
    const auto towards = screen().getBottomLeft() + juce::Point<int> (20, -20) - keyboardFrame().getBottomLeft();
    dragByTitle (keys, towards);
    ASSERT_TRUE (velktest::placedOnDisplay (keys));
    // The place every later check compares with, so it is read only once the window has settled
    // after the drag.
    const auto left = keyboardFrame();
    // openTempoBox() clicks the button as it is, so the keyboard must not cover it.
    ASSERT_FALSE (left.intersects (tempoButton().getScreenBounds()));
    // If the drag had done nothing, a keyboard that simply stayed in its first place would pass
    // the checks below.
    ASSERT_GT (left.getPosition().getDistanceFrom (screen().getCentre()), 200) << "the drag did not move the keyboard";

    // Confirming and cancelling must both bring the keyboard back. The second pass starts from the
    // place the first one restored.
    for (const char* close : {"SET", "CANCEL"})
    {
        SCOPED_TRACE (close);
        auto* box = openTempoBox();
        ASSERT_NE (box, nullptr);
        EXPECT_EQ (clearOf (*box), "");

        // Clear of the box where it came up: the keyboard stays where the user put it.
        ASSERT_FALSE (keyboardFrame().intersects (velktest::frameBounds (velktest::windowIdOf (*box->getTopLevelComponent()))));
        // Time for an unwanted move to show itself before the frame is compared.
        velktest::pump (300);
        EXPECT_EQ (keyboardFrame(), left) << "the keyboard moved though the box left it clear";

        // Dragged by the user, the box is cleared again.
        dragByTitle (*box->getTopLevelComponent(), {0, 190});
        EXPECT_EQ (clearOf (*box), "") << "after the box was dragged";

        auto* button = velktest::findIn<juce::TextButton> (*box, [close] (juce::TextButton& b) { return b.getButtonText() == close; });
        ASSERT_NE (button, nullptr);
        ASSERT_EQ (clickOnShown (*button), "");
        ASSERT_TRUE (boxGone());
        // Polled, because the move back happens after the box has closed and reaches the display
        // later still.
        EXPECT_TRUE (velktest::pumpUntil ([&] { return keyboardFrame() == left; }, 5000))
            << "the keyboard stands at " << keyboardFrame().toString() << ", not where it was left, " << left.toString();
    }
}

// A keyboard the user drags while a box is up stays where the user put it
// once the box closes: it goes back only from where it stood beside the box.
TEST_F (KeyboardAroundBoxes, aKeyboardTheUserMovedBesideABoxStaysWhereTheUserPutIt)
{
    ASSERT_NO_FATAL_FAILURE (openKeyboard (KeyboardFrom::console));
    ASSERT_TRUE (velktest::placedOnDisplay (*console.getKeyboardWindow()));
    auto& keys = *console.getKeyboardWindow();

    auto* box = openTempoBox();
    ASSERT_NE (box, nullptr);
    ASSERT_EQ (clearOf (*box), "");

    // Into the screen's top left corner, clear of the box.
    dragByTitle (keys, screen().getTopLeft() + juce::Point<int> (20, 20) - keyboardFrame().getTopLeft());
    ASSERT_TRUE (velktest::placedOnDisplay (keys));
    // Here the user's last drag came while the box was up, so this place, and not the one from
    // before the box, is what has to last.
    const auto put = keyboardFrame();
    ASSERT_FALSE (put.intersects (box->getTopLevelComponent()->getScreenBounds())) << "the drag left the keyboard over the box";

    auto* cancel = velktest::findIn<juce::TextButton> (*box, [] (juce::TextButton& b) { return b.getButtonText() == "CANCEL"; });
    ASSERT_NE (cancel, nullptr);
    ASSERT_EQ (clickOnShown (*cancel), "");
    ASSERT_TRUE (boxGone());
    // A fixed wait instead of pumpUntil(): the frame already matches, so polling would succeed at
    // once and miss a late move.
    velktest::pump (500);
    ASSERT_TRUE (velktest::placedOnDisplay (keys));
    EXPECT_EQ (keyboardFrame(), put) << "the keyboard moved by itself once the box closed";
}

TEST_F (KeyboardAroundBoxes, aMainWindowInFullScreenKeepsTheKeyboardAndTheBoxAboveItWithoutRestacking)
{
    ASSERT_NO_FATAL_FAILURE (openKeyboard (KeyboardFrom::console));
    ASSERT_TRUE (velktest::setFullScreenState (*main, true));
    // The request goes through the window manager, so the display is asked until it reports the
    // state; stacking checked earlier would be that of an ordinary window.
    ASSERT_TRUE (velktest::pumpUntil ([this] { return velktest::isFullScreenOnDisplay (*main); }, 5000));
    ASSERT_TRUE (velktest::placedOnDisplay (*main));

    auto& keys = *console.getKeyboardWindow();
    EXPECT_TRUE (velktest::pumpUntil ([&] { return velktest::stackedAbove (keys, *main); }, 5000)) << "the keyboard is below the main window";
    // Settled, nothing restacks: a watch that raised the keyboard again and
    // again took half a core here.
    velktest::pump (500);
    // Counted over two seconds; up to four restacks are let through, while a loop that keeps
    // raising windows goes far beyond that.
    EXPECT_LT (velktest::countRestacks (2000), 5);

    ASSERT_NO_FATAL_FAILURE (dragKeyboardOff (tempoButton().getScreenBounds()));
    auto* box = openTempoBox();
    ASSERT_NE (box, nullptr);
    auto& boxWindow = *box->getTopLevelComponent();
    // The order wanted from bottom to top is main window, box, keyboard, so both pairs have to
    // hold at the same moment.
    EXPECT_TRUE (velktest::pumpUntil ([&] { return velktest::stackedAbove (boxWindow, *main) && velktest::stackedAbove (keys, boxWindow); }, 5000))
        << "bottom to top: " << velktest::stackingOf ({main.get(), &boxWindow, &keys}).size() << " of ours listed";
    EXPECT_EQ (clearOf (*box), "");
    velktest::pump (500);
    // Counted again with the box up, since now three windows have to keep their order without
    // being raised in turn.
    EXPECT_LT (velktest::countRestacks (2000), 5);

    // A touch on the box's field and the keys reach it.
    auto* field = firstField (*box);
    ASSERT_NE (field, nullptr);
    ASSERT_EQ (clickOnShown (*field), "");
    ASSERT_TRUE (typesInto (field));
    ASSERT_NO_FATAL_FAILURE (touchKeys ({Key::selectAll, Key::of ('9'), Key::of ('7')}));
    EXPECT_EQ (field->getText(), "97");

    auto* set = velktest::findIn<juce::TextButton> (*box, [] (juce::TextButton& b) { return b.getButtonText() == "SET"; });
    ASSERT_NE (set, nullptr);
    ASSERT_EQ (clickOnShown (*set), "");
    ASSERT_TRUE (boxGone());
    // "97" typed into the field is read back from the model with one decimal.
    EXPECT_TRUE (velktest::pumpUntil ([this] { return juce::String (m.tempo, 1) == "97.0"; }, 5000));
    EXPECT_TRUE (velktest::setFullScreenState (*main, false));
}
