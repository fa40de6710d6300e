// Every kind of box the console opens (its own boxes, the framework's own
// boxes opened from them, pop-up menus and combo-box menus) with the on-screen
// keyboard open, as a touch-only user meets them: the keyboard opened by a
// touch on KEYBOARD, the box by the user's touches, and what the display
// stacks, covers and delivers read back from it. The box stands above every
// other window of ours but the keyboard, the keyboard stays clear of its
// title, fields and buttons (a menu stands right above it), a touch on the box takes
// effect, and the keys type into its field; with the keyboard opened after
// the box, with the box dragged by its title, and over a main window in the
// window manager's full-screen state.

#include "ComponentSearch.h"
#include "DesktopTools.h"
#include "KeyboardBoxes.h"
#include "TestSupport.h"
#include "InProcessPlugin.h"
#include "UiTestSupport.h"

#include "engine/ConsoleAudioEngine.h"
#include "engine/DataFolder.h"
#include "session/SessionCapture.h"
#include "session/SessionFileActions.h"
#include "ui/console/ChannelColourDialog.h"
#include "ui/console/ConsoleSurface.h"
#include "ui/console/Strip.h"
#include "ui/midi/GenericMidiTablePage.h"
#include "ui/plugins/NativePluginPicker.h"
#include "ui/plugins/NativePluginWindow.h"
#include "ui/plugins/RackControls.h"
#include "ui/scenes/SceneBankPage.h"
#include "ui/text/NativeBlockInput.h"
#include "ui/text/NativeKeyboard.h"
#include "ui/widgets/DcaStrip.h"
#include "ui/widgets/InputPanel.h"
#include "ui/widgets/LayerBank.h"
#include "ui/widgets/RoutePanel.h"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <vector>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
using nativeUI::Console;
using velktest::KeyboardFrom;
namespace Key = velktest::Key;

enum class Box
{
    tempo,            // TEMPO: "BPM"
    mapping,          // a double touch on a mapping's name: "Edit MIDI mapping"
    sceneRename,      // RENAME SELECTED SCENE: "Rename scene"
    saveDialog,       // SAVE FILE: "Save Native Session"
    exportDialog,     // the mapping table's EXPORT: "Export MIDI"
    newFolder,        // the Export dialog's New Folder: the framework's "New Folder"
    overwriteBySave,  // SAVE FILE on a file there, its Save: "File already exists"
    overwriteByEnter, // the same confirmed by the keyboard's ENTER
    overwriteFromMenu, // the same from the session menu's SAVE SESSION AS...
    sceneQuestion,    // DELETE SELECTED SCENE: "Are you sure to process this?"
    sessionMenu,      // the title button's menu
    tableMenu,        // the mapping table's ADD, EDIT MIDI: its type menu
    pageMenu,         // the custom layer's page combo box
    pageComboMenu,    // a combo box on a page window: the MIDI page's mode, by a finger's touch
    deviceComboMenu,  // a combo box of the framework's own: the device page's device type, by a finger's touch
    pluginPicker,     // an empty rack slot: the plug-in picker's call-out box
    blockInput,       // the input panel's source box: its grid of sources in a call-out box
    dcaRename,        // a DCA's RENAME, the keyboard typing before
    questionOverRename, // DELETE SELECTED SCENE while the keyboard renames DCA 1
    // Fields of the field table alone: names, a box with two fields, pages.
    stripName,     // a touch on a strip's name
    dcaName,       // a touch on a DCA's name
    mappingSlot,   // a double touch on an assignment's slot: "Edit MIDI mapping", two fields
    toolsPage,     // the audio tools page: the LAN recording addresses
    dawReturnPage, // the DAW return page: address and port
    lanBridgePage, // the LAN bridge page: local, peer, port
    headAmpPage,   // the head-amp page: the console's address
    midiEditPage,  // the mapping editor: control name, parameter index
    lcdPage        // the X-Touch LCD page: eight cells
};

enum class Kind
{
    field,
    buttons,
    menu,
    callout, // stands as a menu does; the touched button stays in it
    inlineName
};

enum class Variant
{
    keyboardBefore,
    keyboardAfter,
    dragged,    // keyboard before, the box then dragged down by its title
    fullScreen, // keyboard before, over a full-screen main window
    // The field typed into, then left behind:
    otherPageThenBack, // another page shown in the page window, then BACK
    pageClosed,        // the page window closed
    boxClosed,         // its box closed by its cancel
    boxOverItClosed,   // a box opened over its page, typed into, then cancelled
    // The field's page covered by another window of the console's:
    sendsOver,  // a strip's send button: the sends window
    colourOver, // a strip's COLOR: the colour window
    pluginOver, // GUI ASLI: a plug-in's own window
};

struct BoxRow
{
    const char* name;
    Box box;
    Kind kind;
    const char* touched; // the button whose touch is checked; a menu's item index as text
    bool drag, fullScreen, keyboardAfter;
};

// One row per box; the columns say which variants apply.
const BoxRow boxes[] = {
    {"tempoBox", Box::tempo, Kind::field, "CANCEL", false, true, true},
    {"mappingBox", Box::mapping, Kind::field, "CANCEL", false, false, true},
    {"sceneRenameBox", Box::sceneRename, Kind::field, "CANCEL", true, false, true},
    {"saveFileDialog", Box::saveDialog, Kind::field, "Cancel", true, true, true},
    {"exportDialog", Box::exportDialog, Kind::field, "Cancel", true, false, true},
    {"newFolderBox", Box::newFolder, Kind::field, "Cancel", true, true, true},
    {"overwriteWarningBySave", Box::overwriteBySave, Kind::buttons, "Cancel", true, true, true},
    {"overwriteWarningByEnter", Box::overwriteByEnter, Kind::buttons, "Cancel", false, false, false},
    {"overwriteWarningFromSessionMenu", Box::overwriteFromMenu, Kind::buttons, "Cancel", false, false, true},
    {"sceneQuestionBox", Box::sceneQuestion, Kind::buttons, "NO", false, true, true},
    {"sceneQuestionOverADcaRename", Box::questionOverRename, Kind::buttons, "NO", false, false, false},
    {"sessionMenu", Box::sessionMenu, Kind::menu, "2", false, true, false},
    {"mappingTypeMenu", Box::tableMenu, Kind::menu, "1", false, true, false},
    {"customPageMenu", Box::pageMenu, Kind::menu, "1", false, false, false},
    {"pageComboMenu", Box::pageComboMenu, Kind::menu, "1", false, true, false},
    {"deviceComboMenu", Box::deviceComboMenu, Kind::menu, "0", false, true, false},
    {"pluginPicker", Box::pluginPicker, Kind::callout, "KEYBOARD", false, true, true},
    {"blockInputGrid", Box::blockInput, Kind::callout, "2", false, true, false},
    {"dcaRename", Box::dcaRename, Kind::inlineName, "", false, false, true},
};

struct BoxCase
{
    BoxRow row;
    Variant variant;
};

std::vector<BoxCase> everyCase()
{
    std::vector<BoxCase> cases;

    for (const auto& row : boxes)
    {
        cases.push_back ({row, Variant::keyboardBefore});

        if (row.keyboardAfter)
            cases.push_back ({row, Variant::keyboardAfter});
        if (row.drag)
            cases.push_back ({row, Variant::dragged});
        if (row.fullScreen)
            cases.push_back ({row, Variant::fullScreen});
    }

    return cases;
}

const char* variantName (Variant v)
{
    switch (v)
    {
    case Variant::keyboardBefore:
        return "KeyboardFirst";
    case Variant::keyboardAfter:
        return "KeyboardAfter";
    case Variant::dragged:
        return "Dragged";
    case Variant::fullScreen:
        return "OverFullScreen";
    case Variant::otherPageThenBack:
        return "OtherPageThenBack";
    case Variant::pageClosed:
        return "PageClosed";
    case Variant::boxClosed:
        return "BoxClosed";
    case Variant::boxOverItClosed:
        return "BoxOverItClosed";
    case Variant::sendsOver:
        return "SendsWindowOverIt";
    case Variant::colourOver:
        return "ColourWindowOverIt";
    case Variant::pluginOver:
        return "PluginWindowOverIt";
    }

    return "";
}

void PrintTo (const BoxCase& c, std::ostream* os)
{
    *os << c.row.name << " " << variantName (c.variant);
}

class BoxWithTheKeyboard : public velktest::KeyboardIntoBoxes, public ::testing::WithParamInterface<BoxCase>
{
protected:
    void SetUp() override
    {
        KeyboardIntoBoxes::SetUp();

        if (HasFatalFailure())
            return;

        // The framework's own boxes and menus, as the user gets them.
        nativeUI::Dialogs::setPresenter ({});
        nativeUI::PopupMenus::setPresenter ({});

        // A session file there already, for the overwrite warning; scenes for the scene page.
        ASSERT_TRUE (velktest::testHome().getChildFile ("Documents/VELK Native.korvannative").replaceWithText ("{}"));
        getDataFolder().deleteRecursively();
        m.sceneStorage = true;

        for (auto* name : {"Intro", "Verse"})
            m.sceneBank.add (SessionCapture::makeObject ({{"name", name}, {"data", SessionCapture::captureSession (console, false)}}));

        m.selectedScene = 1;

        addKickMuteMapping();
        tickAt (now + 100.0); // the tick shows the tempo on its button
    }

    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();

        if (fullScreen)
            velktest::setFullScreenState (*main, false);

        KeyboardIntoBoxes::TearDown();
    }

    const BoxRow& row() const { return GetParam().row; }
    Variant variant() const { return GetParam().variant; }

    juce::Button* buttonIn (juce::Component& root, const juce::String& text)
    {
        return velktest::findIn<juce::Button> (root, [&] (juce::Button& b) { return b.isShowing() && b.getButtonText() == text; });
    }

    juce::Button& pageButton (const juce::String& text)
    {
        auto* button = buttonIn (*console.getPageWindow()->getContentComponent(), text);

        if (button == nullptr)
            throw std::runtime_error (("no page button " + text).toStdString());

        return *button;
    }

    // A finger's touch: down for a moment, with the message loop going.
    void fingerTouch (juce::Point<int> p)
    {
        velktest::Tool tool (
            {"xdotool", "mousemove", juce::String (p.x), juce::String (p.y), "mousedown", "1", "sleep", "0.08", "mouseup", "1"});
        ASSERT_TRUE (tool.started());
        ASSERT_TRUE (velktest::pumpUntil ([&] { return !tool.isRunning(); }, 10000)) << "xdotool never ended";
    }

    // A finger's touch on a combo box of the page window, a keyboard left
    // over it dragged off first.
    bool fingerTouchPageCombo (const std::function<bool (juce::ComboBox&)>& which, const char* what)
    {
        auto* box = velktest::findIn<juce::ComboBox> (*console.getPageWindow()->getContentComponent(),
                                                     [&which] (juce::ComboBox& b) { return b.isShowing() && which (b); });

        if (box == nullptr)
        {
            ADD_FAILURE() << "no " << what;
            return false;
        }

        dragKeyboardOff (box->getScreenBounds());
        fingerTouch (box->getScreenBounds().getCentre());
        return true;
    }

    // A touch of the gesture that opens the box: a keyboard left over the
    // control is dragged off it first, as the user does.
    void touch (juce::Component& c)
    {
        ASSERT_NO_FATAL_FAILURE (dragKeyboardOff (c.getScreenBounds()));
        ASSERT_NO_FATAL_FAILURE (clickOn (c));
    }

    // Our windows on the desktop now; the framework's drop shadows, which
    // take no touch, are left out.
    static juce::Array<juce::Component*> ourWindows()
    {
        juce::Array<juce::Component*> windows;
        auto& desktop = juce::Desktop::getInstance();

        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* c = desktop.getComponent (i); c != nullptr && c->isShowing() && c->getPeer() != nullptr &&
                                                    (c->getPeer()->getStyleFlags() & juce::ComponentPeer::windowIgnoresMouseClicks) == 0)
                windows.add (c);

        return windows;
    }

    // The window that opened since before, not the keyboard, once it shows.
    juce::Component* awaitNewWindow (const juce::Array<juce::Component*>& before)
    {
        juce::Component* found = nullptr;
        velktest::pumpUntil (
            [&]
            {
                for (auto* w : ourWindows())
                    if (!before.contains (w) && w != console.getKeyboardWindow())
                        found = w;

                return found != nullptr;
            },
            10000);
        return found;
    }

    // The page for the row, then the user's touches up to the box; the box's window.
    juce::Component* openBox()
    {
        switch (row().box)
        {
        case Box::mapping:
        case Box::exportDialog:
        case Box::newFolder:
        case Box::tableMenu:
            console.showGenericMidiTable();
            break;
        case Box::questionOverRename:
            // The keyboard renames DCA 1 first: its name touched.
            touch (console.consoleButton (Console::firstLayerButton + nativeUI::Layers::linkDca));
            velktest::pumpUntil ([this] { return !console.getDcaStrips().empty() && console.getDcaStrips().front()->isShowing(); }, 5000);
            touch (console.getDcaStrips().front()->name);

            if (!velktest::pumpUntil ([this] { return console.getKeyboard() != nullptr && console.getKeyboard()->isRenaming(); }, 5000))
                ADD_FAILURE() << "the keyboard does not rename DCA 1";

            console.showSceneBank();
            break;
        case Box::sceneRename:
        case Box::saveDialog:
        case Box::overwriteBySave:
        case Box::overwriteByEnter:
        case Box::sceneQuestion:
            console.showSceneBank();
            break;
        case Box::pageComboMenu:
            console.showMidiSurface();
            break;
        case Box::deviceComboMenu:
            console.showAudioDevicePage();
            break;
        default:
            break;
        }

        if (console.getPageWindow() != nullptr && console.getPageWindow()->isVisible())
        {
            awaitPage();

            if (HasFatalFailure())
                return nullptr;
        }

        const auto before = ourWindows();

        switch (row().box)
        {
        case Box::tempo:
            touch (console.consoleButton (Console::tempoButton));
            break;
        case Box::mapping:
        {
            auto& page = dynamic_cast<Console::GenericMidiTablePage&> (*console.getPageWindow()->getContentComponent());
            auto& table = page.getUpperTable();
            const auto cell = table.getCellPosition (1, 0, true).translated (table.getScreenX(), table.getScreenY()).getCentre();
            dragKeyboardOff (juce::Rectangle<int> (cell, cell).expanded (20));
            doubleTouchOpensBox (cell);
            break;
        }
        case Box::sceneRename:
            touch (pageButton ("RENAME SELECTED SCENE"));
            break;
        case Box::sceneQuestion:
        case Box::questionOverRename:
            touch (pageButton ("DELETE SELECTED SCENE"));
            break;
        case Box::saveDialog:
            touch (pageButton ("SAVE FILE"));
            break;
        case Box::exportDialog:
            touch (pageButton ("EXPORT"));
            break;
        case Box::newFolder:
        case Box::overwriteBySave:
        case Box::overwriteByEnter:
        {
            touch (pageButton (row().box == Box::newFolder ? "EXPORT" : "SAVE FILE"));
            auto* dialog = awaitNewWindow (before);

            if (dialog == nullptr)
            {
                ADD_FAILURE() << "no file dialog";
                return nullptr;
            }

            const auto withDialog = ourWindows();

            if (row().box == Box::overwriteByEnter)
            {
                if (!typesInto (firstField (*dialog)))
                    ADD_FAILURE() << "the keyboard does not type into the file name";
                touchKeys ({Key::enter});
            }
            else if (auto* button = buttonIn (*dialog, row().box == Box::newFolder ? "New Folder" : "Save"))
                clickOn (*button);
            else
                ADD_FAILURE() << "no button on the file dialog";

            return awaitNewWindow (withDialog);
        }
        case Box::overwriteFromMenu:
        {
            touch (console.consoleButton (Console::titleButton));
            auto* menu = awaitNewWindow (before);

            const auto withMenu = ourWindows();

            if (menu == nullptr || !touchMenuItem (*menu, 1)) // SAVE SESSION AS...
                return nullptr;

            auto* dialog = awaitNewWindow (withMenu);

            if (dialog == nullptr)
            {
                ADD_FAILURE() << "SAVE SESSION AS... opened no dialog";
                return nullptr;
            }

            const auto withDialog = ourWindows();

            if (auto* save = buttonIn (*dialog, "Save"))
                clickOn (*save);

            return awaitNewWindow (withDialog);
        }
        case Box::sessionMenu:
            touch (console.consoleButton (Console::titleButton));
            break;
        case Box::tableMenu:
            touch (pageButton ("ADD"));
            touch (pageButton ("EDIT MIDI"));
            break;
        case Box::pageMenu:
            touch (console.consoleButton (Console::firstLayerButton + nativeUI::Layers::custom));
            touch (console.getCustomPageBox());
            break;
        case Box::pageComboMenu:
            // A combo box of ours asks for its menu as the finger lands,
            // while the window manager raises the page it landed in over the keyboard.
            if (!fingerTouchPageCombo ([] (juce::ComboBox& b) { return b.getName() == "mode"; }, "mode box on the MIDI page"))
                return nullptr;

            break;
        case Box::deviceComboMenu:
            // The framework's own combo box opens its menu as the finger lands.
            if (!fingerTouchPageCombo ([] (juce::ComboBox& b) { return b.getNumItems() > 0 && b.getItemText (0) == "JACK"; },
                                       "device type box whose first item is JACK"))
                return nullptr;

            break;
        case Box::pluginPicker:
        {
            // The rack deck's third slot of channel 5, empty.
            auto& slot = console.getSurface().getStrips()[4]->rack[2];

            if (!slot.isShowing())
            {
                ADD_FAILURE() << "no rack slot shown";
                return nullptr;
            }

            touch (slot);
            break;
        }
        case Box::blockInput:
            touch (console.consoleButton (Console::firstDeckButton + (int)Console::channelDeck));
            touch (console.getSurface().getInputPanel().source);
            break;
        default:
            break;
        }

        return awaitNewWindow (before);
    }

    // A real touch on the index-th item of a menu window (its item
    // components, in order), once the display shows the menu there.
    bool touchMenuItem (juce::Component& menu, int index)
    {
        // The framework takes no release on a menu in its first 250 ms (the
        // release of the touch that opened it), and no user touches sooner.
        const juce::Component::SafePointer<juce::Component> safe (&menu);
        velktest::pump (300);

        if (safe == nullptr || !safe->isShowing())
        {
            ADD_FAILURE() << "the menu closed by itself";
            return false;
        }

        auto items = menu.getChildren();

        if (!juce::isPositiveAndBelow (index, items.size()))
        {
            ADD_FAILURE() << "the menu has " << items.size() << " items";
            return false;
        }

        const auto problem = velktest::clickOnShown (*items[index]);
        EXPECT_EQ (problem, "") << "the menu's item " << index;
        return problem.isEmpty();
    }

    bool isMenu() const { return row().kind == Kind::menu || row().kind == Kind::callout; }

    // What stands wrong on the display: the box not directly under the
    // keyboard, the keyboard not the topmost of ours, or the keyboard over
    // the box's title, fields or buttons; "" when none. A menu, which the
    // display maps over every window and which a touch elsewhere closes,
    // stands right above the keyboard instead, and so covers none of it.
    juce::String standing (juce::Component& box)
    {
        auto* keys = console.getKeyboardWindow();
        const auto order = velktest::shownStackingOf (ourWindows());
        juce::StringArray problems, names;

        for (auto* w : order)
            names.add ("\"" + w->getName() + "\"");

        auto* top = isMenu() ? &box : static_cast<juce::Component*> (keys);
        auto* underIt = isMenu() ? static_cast<juce::Component*> (keys) : &box;

        if (order.getLast() != top)
            problems.add (isMenu() ? "the menu is not the topmost of ours" : "the keyboard is not the topmost of ours");

        if (order.size() < 2 || order[order.size() - 2] != underIt)
            problems.add (isMenu() ? "the keyboard is not right under the menu" : "the box is not right under the keyboard");

        if (!problems.isEmpty())
            problems.add ("stacked bottom to top: " + names.joinIntoString (", "));

        if (!isMenu())
            if (const auto covered = coveredParts (box); covered.isNotEmpty())
                problems.add (covered);

        return problems.joinIntoString ("; ");
    }

    // The keyboard's frame over the box's fields, buttons or title strip
    // (a sliver of an edge aside, velktest::hides).
    juce::String coveredParts (juce::Component& box)
    {
        auto& keys = *console.getKeyboardWindow();
        juce::Array<juce::Component*> parts;
        parts.addArray (velktest::findAllIn<juce::TextEditor> (box, [] (juce::TextEditor& e) { return e.isShowing() && !e.isReadOnly(); }));
        parts.addArray (velktest::findAllIn<juce::Button> (box, [] (juce::Button& b) { return b.isShowing(); }));

        const auto window = velktest::windowBounds (velktest::windowIdOf (box));
        const auto frame = velktest::frameBounds (velktest::windowIdOf (keys));
        juce::StringArray covered;
        int firstPartTop = window.getBottom();

        for (auto* part : parts)
        {
            const auto area = box.getLocalArea (part, part->getLocalBounds()) + window.getPosition();
            firstPartTop = juce::jmin (firstPartTop, area.getY());

            if (velktest::hides (frame, area))
            {
                auto* button = dynamic_cast<juce::Button*> (part);
                covered.add ((button != nullptr ? button->getButtonText() : part->getName()) + " at " + area.toString());
            }
        }

        const auto title = velktest::frameBounds (velktest::windowIdOf (box)).withBottom (juce::jmin (firstPartTop, window.getY() + 30));

        if (velktest::hides (frame, title))
            covered.add ("the title at " + title.toString());

        return covered.isEmpty() ? juce::String() : "the keyboard at " + frame.toString() + " covers " + covered.joinIntoString (", ");
    }

    // Waits for the display to stand right; what is still wrong otherwise.
    juce::String standsRight (juce::Component& box)
    {
        juce::String problem;
        velktest::pumpUntil (
            [&]
            {
                problem = standing (box);
                return problem.isEmpty();
            },
            10000);
        return problem;
    }

    // The box dragged about 190 px down by its title, with the real pointer.
    void dragDown (juce::Component& box)
    {
        const auto window = velktest::windowBounds (velktest::windowIdOf (box));
        const auto frame = velktest::frameBounds (velktest::windowIdOf (box));
        // The window manager's title bar when it draws one, else the box's own top strip.
        const auto y = window.getY() - frame.getY() > 8 ? (frame.getY() + window.getY()) / 2 : window.getY() + 8;
        const juce::Point<int> from (window.getCentreX(), y);
        const auto topBefore = window.getY();
        velktest::runTool ({"xdotool", "mousemove", juce::String (from.x), juce::String (from.y), "sleep", "0.2", "mousedown", "1",
                            "mousemove", juce::String (from.x), juce::String (from.y + 40), "sleep", "0.1", "mousemove",
                            juce::String (from.x), juce::String (from.y + 120), "sleep", "0.1", "mousemove", juce::String (from.x),
                            juce::String (from.y + 190), "sleep", "0.2", "mouseup", "1"});
        EXPECT_TRUE (velktest::pumpUntil (
            [&] { return velktest::windowBounds (velktest::windowIdOf (box)).getY() > topBefore + 150 && velktest::placedOnDisplay (box, 0); },
            5000))
            << "the drag did not move the box: " << velktest::windowBounds (velktest::windowIdOf (box)).toString();
    }

    void goFullScreen()
    {
        ASSERT_TRUE (velktest::setFullScreenState (*main, true));
        fullScreen = true;
        ASSERT_TRUE (velktest::pumpUntil ([this] { return velktest::isFullScreenOnDisplay (*main); }, 5000))
            << "the window manager never made the main window full screen";
        ASSERT_TRUE (velktest::pumpUntil ([this] { return main->getScreenBounds().getHeight() > 850; }, 5000));
        velktest::pump (300);
    }

    // A real touch on the row's button (or menu item) and what it does.
    void touchTheBox (juce::Component& box)
    {
        const auto& r = row();

        if (r.box == Box::blockInput)
        {
            // A touch on a source of the grid takes it and closes the grid.
            auto* grid = velktest::findIn<NativeBlockInput::Grid> (box, [] (NativeBlockInput::Grid&) { return true; });
            ASSERT_NE (grid, nullptr) << "no grid in the box";
            const auto index = juce::String (r.touched).getIntValue();
            ASSERT_TRUE (juce::isPositiveAndBelow (index, grid->getButtons().size()));
            const auto chosen = grid->getButtons()[index]->getButtonText();
            const juce::Component::SafePointer<juce::Component> safe (&box);
            velktest::pump (300);
            ASSERT_EQ (velktest::clickOnShown (*grid->getButtons()[index]), "") << chosen;
            EXPECT_TRUE (velktest::pumpUntil ([&] { return safe == nullptr || !safe->isShowing(); }, 5000)) << "the grid stayed";
            auto& source = console.getSurface().getInputPanel().source;
            EXPECT_TRUE (velktest::pumpUntil ([&] { return source.getText() == chosen; }, 5000))
                << chosen << " was not taken: " << source.getText();
            return;
        }

        if (r.kind == Kind::callout)
        {
            // The on-screen keyboard types into its search field and leaves
            // it open; its own keyboard comes up in it too; a touch outside
            // then closes it.
            const juce::Component::SafePointer<nativeUI::NativePluginPicker> picker (
                dynamic_cast<nativeUI::NativePluginPicker*> (console.getOpenPicker()));
            ASSERT_NE (picker, nullptr) << "no picker in the box";
            EXPECT_TRUE (typesInto (&picker->getSearch())) << "the keyboard does not type into the picker's search";
            ASSERT_NO_FATAL_FAILURE (touchKeys ({Key::of ('q')}));
            velktest::pump (300);
            ASSERT_NE (picker, nullptr) << "a key of the keyboard closed the picker";
            EXPECT_TRUE (velktest::pumpUntil ([&] { return picker == nullptr || picker->getSearch().getText().contains ("q"); }, 5000))
                << "the key typed nothing into the search: " << (picker != nullptr ? picker->getSearch().getText() : juce::String());
            ASSERT_NE (picker, nullptr) << "a key of the keyboard closed the picker";
            ASSERT_EQ (velktest::clickOnShown (picker->getKeyboardButton()), "") << "the picker's KEYBOARD";
            EXPECT_TRUE (velktest::pumpUntil ([&] { return picker == nullptr || picker->getKeyboard().isShowing(); }, 5000));
            ASSERT_NE (picker, nullptr) << "the picker closed on its KEYBOARD";
            EXPECT_TRUE (picker->getKeyboard().isShowing()) << "the picker's keyboard never showed";
            const juce::Component::SafePointer<juce::Component> safe (&box);
            ASSERT_TRUE (velktest::clickAt (main->getScreenBounds().getTopLeft() + juce::Point<int> (30, main->getHeight() - 30)));
            EXPECT_TRUE (velktest::pumpUntil ([&] { return safe == nullptr || !safe->isShowing(); }, 5000)) << "a touch outside left the picker open";
            return;
        }

        if (isMenu())
        {
            const auto typeBefore = console.midi.genericMappings.rows.back().type;
            const juce::Component::SafePointer<juce::Component> menu (&box);
            ASSERT_TRUE (touchMenuItem (box, juce::String (r.touched).getIntValue()));
            EXPECT_TRUE (velktest::pumpUntil ([&] { return menu == nullptr || !menu->isShowing(); }, 5000)) << "the menu stayed";

            if (r.box == Box::sessionMenu)
            {
                EXPECT_TRUE (velktest::pumpUntil ([] { return SessionFileActions::isChooserOpen(); }, 5000))
                    << "RECALL SESSION FROM FILE... opened no dialog";
            }
            else if (r.box == Box::tableMenu)
            {
                EXPECT_TRUE (velktest::pumpUntil ([&] { return console.midi.genericMappings.rows.back().type == 2; }, 5000))
                    << "Note was not taken (type " << typeBefore << ")";
            }
            else if (r.box == Box::pageComboMenu)
            {
                EXPECT_TRUE (velktest::pumpUntil ([&] { return console.midi.midiGeneric; }, 5000)) << "GENERIC was not taken";
            }
            else if (r.box == Box::deviceComboMenu)
            {
                EXPECT_TRUE (velktest::pumpUntil ([&] { return console.getEngine().getDeviceManager().getCurrentAudioDeviceType() == "JACK"; }, 5000))
                    << "JACK was not taken";
            }
            else if (r.box == Box::pageMenu)
            {
                EXPECT_TRUE (velktest::pumpUntil ([&] { return console.getCustomPageBox().getSelectedId() == 2; }, 5000))
                    << "PAGE 2 was not taken";
            }

            return;
        }

        auto* button = buttonIn (box, r.touched);
        ASSERT_NE (button, nullptr) << r.touched;
        const juce::Component::SafePointer<juce::Component> safe (&box);
        const auto scenes = m.sceneBank.size();
        ASSERT_EQ (velktest::clickOnShown (*button), "") << "the box's " << r.touched;
        EXPECT_TRUE (velktest::pumpUntil ([&] { return safe == nullptr || !safe->isShowing(); }, 5000)) << r.touched << " left the box open";

        if (r.box == Box::sceneQuestion || r.box == Box::questionOverRename)
        {
            EXPECT_EQ (m.sceneBank.size(), scenes);
        }

        // The warning and the New Folder box go back to their file dialog.
        if (r.box == Box::newFolder || r.box == Box::overwriteBySave || r.box == Box::overwriteByEnter || r.box == Box::overwriteFromMenu)
        {
            EXPECT_NE (boxInFront(), nullptr) << "the file dialog closed with its box";
        }
    }

    // After the box: the keyboard is still the topmost of our windows.
    juce::String keyboardOnTop()
    {
        juce::String problem;
        velktest::pumpUntil (
            [&]
            {
                const auto order = velktest::shownStackingOf (ourWindows());
                juce::StringArray names;

                for (auto* w : order)
                    names.add ("\"" + w->getName() + "\"");

                problem = order.getLast() == console.getKeyboardWindow() ? juce::String()
                                                                          : "stacked bottom to top: " + names.joinIntoString (", ");
                return problem.isEmpty();
            },
            5000);
        return problem;
    }

    // Keys touched at a user's pace, one touch every paceMs, as one run of
    // the real pointer that does not wait for the console between touches;
    // then the console has its time to catch up.
    void touchKeysAtPace (const juce::Array<int>& keys, int paceMs)
    {
        auto* keyboard = console.getKeyboard();
        ASSERT_NE (keyboard, nullptr);
        ASSERT_EQ (velktest::clickOnShown (keyboard->getKey (keys[0])), "") << "the first key";
        juce::StringArray args{"xdotool"};
        const auto pace = juce::String (paceMs / 1000.0, 3);

        for (int i = 1; i < keys.size(); ++i)
        {
            const auto at = keyboard->getKey (keys[i]).getScreenBounds().getCentre();
            args.addArray ({"sleep", pace, "mousemove", juce::String (at.x), juce::String (at.y), "click", "1"});
        }

        if (keys.size() > 1)
        {
            velktest::Tool tool (args);
            ASSERT_TRUE (tool.started());
            ASSERT_TRUE (velktest::pumpUntil ([&] { return !tool.isRunning(); }, 20000)) << "xdotool never ended";
        }

        velktest::pump (200);
    }

    static juce::Array<int> keysOf (const juce::String& word)
    {
        juce::Array<int> keys;

        for (auto c : word)
            keys.add (Key::of (c));

        return keys;
    }

    // What the keys must never change unless they type into it: every text
    // field of ours but those inside `except` and the keyboard, the names
    // and the rest of the mix, the scenes, the mappings, the selection, the
    // page shown.
    juce::String everythingBut (juce::Component* except)
    {
        juce::StringArray parts;

        for (auto* window : ourWindows())
        {
            if (window == console.getKeyboardWindow() || window == except)
                continue;

            for (auto* e : velktest::findAllIn<juce::TextEditor> (*window, [] (juce::TextEditor& e) { return e.isShowing(); }))
                if (except == nullptr || !except->isParentOf (e))
                    parts.add (window->getName() + "/" + e->getName() + ": " + e->getText());
        }

        parts.add (juce::JSON::toString (SessionCapture::captureSession (console, false), true));

        for (auto& scene : m.sceneBank)
            parts.add ("scene " + scene["name"].toString());

        for (auto& r : console.midi.genericMappings.rows)
            parts.add ("mapping " + r.name + " " + juce::String (r.slot) + " " + juce::String (r.parameter));

        parts.add ("selected " + juce::String (m.selectedStrip) + ", DCA renamed " + juce::String (console.keyboard.getRenameDca()));

        if (auto* page = console.getPageWindow(); page != nullptr && page->isShowing())
            parts.add ("page " + page->getName());

        return parts.joinIntoString ("\n");
    }

    // Where the display has each window of ours but the keyboard.
    juce::String framesOfOurWindows()
    {
        juce::StringArray frames;

        for (auto* window : ourWindows())
            if (window != console.getKeyboardWindow())
                frames.add (window->getName() + " at " + velktest::frameBounds (velktest::windowIdOf (*window)).toString());

        return frames.joinIntoString (", ");
    }

    // A box without a field in front: the keys and ENTER, at a user's pace,
    // reach no window behind it, and ENTER answers no question of two answers.
    void keysReachNothingBehind (juce::Component& box)
    {
        const juce::Component::SafePointer<juce::Component> safe (&box);
        const auto behind = everythingBut (&box);
        auto* keyboard = console.getKeyboard();
        ASSERT_NE (keyboard, nullptr);
        const auto renamed = keyboard->getRenameField().getText();

        ASSERT_NO_FATAL_FAILURE (touchKeysAtPace ({Key::selectAll, Key::of ('z'), Key::of ('x'), Key::enter, Key::enter}, 100));
        velktest::pump (300);

        ASSERT_TRUE (safe != nullptr && safe->isShowing()) << "ENTER answered the box";
        EXPECT_EQ (everythingBut (&box), behind) << "the keys reached a window behind the box";
        EXPECT_EQ (keyboard->getRenameField().getText(), renamed) << "the keys renamed behind the box";
        EXPECT_EQ (console.getKeyboardWindow()->getName(), "VELK KEYBOARD / " + box.getTopLevelComponent()->getName())
            << "the title names what holds the keys";
    }

    bool fullScreen = false;
};

} // namespace

TEST_P (BoxWithTheKeyboard, comesUpInFrontClearOfTheKeyboardAndTakesTheTouch)
{
    const auto v = variant();

    if (v == Variant::fullScreen)
    {
        ASSERT_NO_FATAL_FAILURE (goFullScreen());
    }

    if (v != Variant::keyboardAfter)
    {
        ASSERT_NO_FATAL_FAILURE (openKeyboard (KeyboardFrom::console));
        ASSERT_TRUE (velktest::placedOnDisplay (*console.getKeyboardWindow()));
    }

    if (row().kind == Kind::inlineName)
    {
        // The keyboard typed into the tempo box, which is gone now.
        if (v == Variant::keyboardBefore)
        {
            ASSERT_NO_FATAL_FAILURE (touch (console.consoleButton (Console::tempoButton)));
            auto* tempoBox = awaitBox();
            ASSERT_NE (tempoBox, nullptr);
            ASSERT_TRUE (typesInto (firstField (*tempoBox)));
            ASSERT_NO_FATAL_FAILURE (clickOn (*buttonIn (*tempoBox, "CANCEL")));
            ASSERT_TRUE (boxGone());
        }

        ASSERT_NO_FATAL_FAILURE (touch (console.consoleButton (Console::firstLayerButton + nativeUI::Layers::linkDca)));
        ASSERT_TRUE (velktest::pumpUntil ([this] { return !console.getDcaStrips().empty() && console.getDcaStrips().front()->isShowing(); }, 5000));
        auto& dca = *console.getDcaStrips().front();
        ASSERT_NO_FATAL_FAILURE (touch (dca.rename));

        if (v == Variant::keyboardAfter)
        {
            ASSERT_NO_FATAL_FAILURE (openKeyboard (KeyboardFrom::console));
        }

        ASSERT_TRUE (velktest::pumpUntil ([this] { return console.getKeyboard() != nullptr && console.getKeyboard()->isRenaming(); }, 5000))
            << "the keyboard does not rename the DCA";
        ASSERT_NO_FATAL_FAILURE (touchKeys ({Key::selectAll, Key::of ('k'), Key::of ('7'), Key::enter}));
        EXPECT_TRUE (velktest::pumpUntil ([this] { return m.dcas[0].name == "k7"; }, 5000)) << "the DCA is named " << m.dcas[0].name;
        return;
    }

    auto* box = openBox();
    ASSERT_FALSE (HasFatalFailure());
    ASSERT_NE (box, nullptr) << "the box never opened";

    if (v == Variant::keyboardAfter)
    {
        ASSERT_NO_FATAL_FAILURE (openKeyboard (KeyboardFrom::console));
        ASSERT_TRUE (velktest::placedOnDisplay (*console.getKeyboardWindow()));
    }

    EXPECT_EQ (standsRight (*box), "") << "as the box came up";

    if (v == Variant::dragged)
    {
        ASSERT_NO_FATAL_FAILURE (dragDown (*box));
        EXPECT_EQ (standsRight (*box), "") << "with the box dragged down";
    }

    if (row().kind == Kind::field)
    {
        auto* field = firstField (*box);
        ASSERT_NE (field, nullptr);
        EXPECT_TRUE (typesInto (field)) << "the keyboard does not type into the box";
        const auto before = field->getText();
        ASSERT_NO_FATAL_FAILURE (touchKeys ({Key::of ('q')}));
        EXPECT_TRUE (velktest::pumpUntil ([&] { return field->getText() == before + "q" || field->getText().contains ("q"); }, 5000))
            << "the key typed nothing into " << field->getName() << ": " << field->getText();
    }

    if (row().kind == Kind::buttons)
    {
        ASSERT_NO_FATAL_FAILURE (keysReachNothingBehind (*box));
    }

    ASSERT_NO_FATAL_FAILURE (touchTheBox (*box));
    EXPECT_EQ (keyboardOnTop(), "") << "once the box closed";
}

INSTANTIATE_TEST_SUITE_P (EveryBox, BoxWithTheKeyboard, ::testing::ValuesIn (everyCase()),
                          [] (const auto& info) { return std::string (info.param.row.name) + variantName (info.param.variant); });

namespace
{
// The menus and call-out boxes of the box table, each opened with the keyboard open.
std::vector<BoxCase> everyMenu()
{
    std::vector<BoxCase> cases;

    for (const auto& row : boxes)
        if (row.kind == Kind::menu || row.kind == Kind::callout)
            cases.push_back ({row, Variant::keyboardBefore});

    return cases;
}

class MenuWhileTheWindowManagerStirs : public BoxWithTheKeyboard
{
};
} // namespace

// The window manager raises, focuses and tells our windows their place for
// reasons of its own (the touch that opened the menu, a frame redrawn); the
// framework takes any such notice for a window dragged by its title and
// closes the menu. Only a touch closes a menu.
TEST_P (MenuWhileTheWindowManagerStirs, staysUpAndTakesItsTouch)
{
    ASSERT_NO_FATAL_FAILURE (openKeyboard (KeyboardFrom::console));
    auto* menu = openBox();
    ASSERT_FALSE (HasFatalFailure());
    ASSERT_NE (menu, nullptr) << "the menu never opened";
    const juce::Component::SafePointer<juce::Component> safe (menu);
    velktest::pump (300);

    juce::Array<juce::Component*> stirred{main.get()};

    if (auto* page = console.getPageWindow(); page != nullptr && page->isShowing())
        stirred.add (page);

    for (auto* window : stirred)
    {
        ASSERT_TRUE (velktest::stirLikeTheWindowManager (*window)) << window->getName();
        velktest::pump (200);
        ASSERT_TRUE (safe != nullptr && safe->isShowing()) << "the menu closed as the window manager stirred " << window->getName();
    }

    ASSERT_NO_FATAL_FAILURE (touchTheBox (*menu));
    EXPECT_EQ (keyboardOnTop(), "") << "once the menu closed";
}

INSTANTIATE_TEST_SUITE_P (EveryMenu, MenuWhileTheWindowManagerStirs, ::testing::ValuesIn (everyMenu()),
                          [] (const auto& info) { return std::string (info.param.row.name); });

namespace
{
class BoxHandedBackSmaller : public BoxWithTheKeyboard
{
};
} // namespace

// The display may hand a box of the framework's back at the size it had
// before its buttons were added (the New Folder box, 60 px lower): JUCE takes
// that size as the box's own, and the buttons would stand below its foot.
// The box lays itself out again, and its Cancel takes the touch.
TEST_P (BoxHandedBackSmaller, getsItsButtonsBackInside)
{
    ASSERT_NO_FATAL_FAILURE (openKeyboard (KeyboardFrom::console));
    auto* box = openBox();
    ASSERT_FALSE (HasFatalFailure());
    ASSERT_NE (box, nullptr) << "the box never opened";
    auto* alert = dynamic_cast<juce::AlertWindow*> (box);
    ASSERT_NE (alert, nullptr);
    ASSERT_EQ (standsRight (*box), "");

    const auto laidOut = alert->getBounds();
    alert->setSize (laidOut.getWidth(), laidOut.getHeight() - 60);

    const auto buttonsInside = [alert]
    {
        for (auto* child : alert->getChildren())
            if (dynamic_cast<juce::Button*> (child) != nullptr && !alert->getLocalBounds().contains (child->getBounds()))
                return false;

        return true;
    };

    EXPECT_TRUE (velktest::pumpUntil (buttonsInside, 5000)) << "a button stays below the box's foot";
    ASSERT_NO_FATAL_FAILURE (touchTheBox (*box));
}

INSTANTIATE_TEST_SUITE_P (NewFolderBox, BoxHandedBackSmaller,
                          ::testing::Values (BoxCase{*std::find_if (std::begin (boxes), std::end (boxes), [] (const BoxRow& r) { return r.box == Box::newFolder; }),
                                                     Variant::keyboardBefore}),
                          [] (const auto&) { return std::string ("keyboardOpen"); });

//==============================================================================
// Every field the on-screen keyboard types into, as a touch-only user types:
// the field touched with the keyboard open, a word typed at one key every
// 0.1 s and another at one every 0.25 s, then confirmed. The field holds the
// word, nothing else of the console changed (the names and the rest of the
// mix, the scenes, the mappings, the selection, the page shown), and no
// window of ours moved but the keyboard by the user's own drag.
namespace
{
const BoxRow fieldRows[] = {
    {"stripName", Box::stripName, Kind::field, "", false, false, false},
    {"dcaName", Box::dcaName, Kind::field, "", false, false, false},
    {"tempoBox", Box::tempo, Kind::field, "", false, false, false},
    {"sceneRenameBox", Box::sceneRename, Kind::field, "", false, false, false},
    {"mappingNameBox", Box::mapping, Kind::field, "", false, false, false},
    {"mappingSlotAndParameterBox", Box::mappingSlot, Kind::field, "", false, false, false},
    {"saveFileDialog", Box::saveDialog, Kind::field, "", false, false, false},
    {"exportDialog", Box::exportDialog, Kind::field, "", false, false, false},
    {"newFolderBox", Box::newFolder, Kind::field, "", false, false, false},
    {"pluginPickerSearch", Box::pluginPicker, Kind::field, "", false, false, false},
    {"audioToolsPage", Box::toolsPage, Kind::field, "", false, false, false},
    {"dawReturnPage", Box::dawReturnPage, Kind::field, "", false, false, false},
    {"lanBridgePage", Box::lanBridgePage, Kind::field, "", false, false, false},
    {"headAmpPage", Box::headAmpPage, Kind::field, "", false, false, false},
    {"mappingEditorPage", Box::midiEditPage, Kind::field, "", false, false, false},
    {"lcdPage", Box::lcdPage, Kind::field, "", false, false, false},
};

std::vector<BoxCase> everyField()
{
    std::vector<BoxCase> cases;

    for (const auto& row : fieldRows)
        cases.push_back ({row, Variant::keyboardBefore});

    return cases;
}

class FieldWithTheKeyboard : public BoxWithTheKeyboard
{
protected:
    void SetUp() override
    {
        BoxWithTheKeyboard::SetUp();

        // Whole scenes, racks included, as a save writes them.
        for (auto& scene : m.sceneBank)
            scene = SessionCapture::makeObject ({{"name", scene["name"]}, {"data", SessionCapture::captureSession (console, true)}});
    }

    bool isPage() const { return row().box >= Box::toolsPage; }
    bool isName() const { return row().box == Box::stripName || row().box == Box::dcaName; }
    bool isBox() const { return !isPage() && !isName(); }

    // The two words typed into field i of the row, at 0.1 s and at 0.25 s:
    // what the field takes (digits for the tempo, short LCD cells).
    std::pair<juce::String, juce::String> wordsFor (int i) const
    {
        switch (row().box)
        {
        case Box::tempo:
            return {"96", "132"};
        case Box::mappingSlot:
            return i == 0 ? std::pair<juce::String, juce::String> {"4", "3"} : std::pair<juce::String, juce::String> {"17", "25"};
        case Box::lcdPage:
            return {"k" + juce::String (i), "v" + juce::String (i)};
        case Box::pluginPicker:
            return {"xq", "torv"};
        case Box::saveDialog:
            // Saved only under the session's extension.
            return {"xq1", "s1.korvannative"};
        case Box::toolsPage:
        case Box::dawReturnPage:
        case Box::lanBridgePage:
        case Box::midiEditPage:
            // Ports and indices take digits alone.
            return {"40" + juce::String (i), "517" + juce::String (i)};
        default:
            return {"xq1", "mb2" + juce::String (i)};
        }
    }

    juce::Component& pageContent() { return *console.getPageWindow()->getContentComponent(); }

    static juce::Array<juce::TextEditor*> fieldsIn (juce::Component& c)
    {
        return velktest::findAllIn<juce::TextEditor> (c, [] (juce::TextEditor& e) { return e.isVisible() && !e.isReadOnly(); });
    }

    // The place that holds the row's fields, opened by the user's touches:
    // the box, or the page; nullptr for a name (the keyboard's own field).
    juce::Component* openPlace()
    {
        switch (row().box)
        {
        case Box::stripName:
        case Box::dcaName:
            return nullptr;
        case Box::mappingSlot:
        {
            console.showGenericMidiTable();
            awaitPage();
            auto& page = dynamic_cast<Console::GenericMidiTablePage&> (pageContent());
            auto& table = page.getLowerTable();
            const auto cell = table.getCellPosition (5, 0, true).translated (table.getScreenX(), table.getScreenY()).getCentre();
            dragKeyboardOff (juce::Rectangle<int> (cell, cell).expanded (20));
            doubleTouchOpensBox (cell);
            return awaitBox();
        }
        case Box::toolsPage:
            console.showAudioTools();
            break;
        case Box::dawReturnPage:
            console.showDawReturn();
            break;
        case Box::lanBridgePage:
            console.showLanBridge();
            break;
        case Box::headAmpPage:
            console.showHeadAmp();
            break;
        case Box::midiEditPage:
            console.showGenericMidiAdvanced();
            break;
        case Box::lcdPage:
            console.showMidiLcdEditor();
            break;
        default:
            return openBox();
        }

        awaitPage();
        return console.getPageWindow();
    }

    // The user touches the field, scrolled into view and the keyboard
    // dragged off it first if it stands over it.
    void touchField (juce::TextEditor& field)
    {
        if (auto* viewport = field.findParentComponentOfClass<juce::Viewport>())
        {
            const auto inView = viewport->getViewedComponent()->getLocalArea (&field, field.getLocalBounds());

            if (!viewport->getViewArea().contains (inView))
                viewport->setViewPosition (0, juce::jmax (0, inView.getY() - 20));
        }

        ASSERT_NO_FATAL_FAILURE (dragKeyboardOff (field.getScreenBounds()));
        ASSERT_NO_FATAL_FAILURE (clickOn (field));
    }

    // The name the keyboard renames, touched.
    void touchName()
    {
        juce::Label* name = nullptr;

        if (row().box == Box::stripName)
        {
            name = &console.getSurface().getStrips()[2]->name; // CH 03
        }
        else
        {
            touch (console.consoleButton (Console::firstLayerButton + nativeUI::Layers::linkDca));
            ASSERT_TRUE (velktest::pumpUntil ([this] { return !console.getDcaStrips().empty() && console.getDcaStrips().front()->isShowing(); }, 5000));
            name = &console.getDcaStrips().front()->name;
        }

        ASSERT_NO_FATAL_FAILURE (touch (*name));
        ASSERT_TRUE (velktest::pumpUntil ([this] { return console.getKeyboard() != nullptr && console.getKeyboard()->isRenaming(); }, 5000))
            << "the touch on the name does not turn the keyboard to it";
        EXPECT_TRUE (console.getKeyboardWindow()->getName().endsWith (row().box == Box::stripName ? "CH 03" : m.dcas[0].name))
            << console.getKeyboardWindow()->getName();
    }

    // Types both words into the field the keys go to, checking what it holds.
    void typeBothWords (std::function<juce::String()> heldText, int i)
    {
        const auto [fast, slow] = wordsFor (i);

        for (const auto& [word, pace] : {std::pair<juce::String, int> {fast, 100}, std::pair<juce::String, int> {slow, 250}})
        {
            auto keys = keysOf (word);
            keys.insert (0, Key::selectAll);
            ASSERT_NO_FATAL_FAILURE (touchKeysAtPace (keys, pace));
            EXPECT_TRUE (velktest::pumpUntil ([&] { return heldText() == word; }, 5000))
                << "typed \"" << word << "\" at one key every " << pace << " ms, the field holds \"" << heldText() << "\"";
        }
    }

    // What ENTER must have done, by the row; "" when it did.
    juce::String confirmed (const juce::String& word)
    {
        const auto documents = velktest::testHome().getChildFile ("Documents");

        switch (row().box)
        {
        case Box::stripName:
            return m.strips[2].name == word ? "" : "CH 03 is named " + m.strips[2].name;
        case Box::dcaName:
            return m.dcas[0].name == word ? "" : "DCA 1 is named " + m.dcas[0].name;
        case Box::tempo:
            return juce::String (m.tempo, 1) == juce::String (word.getDoubleValue(), 1) ? "" : "the tempo is " + juce::String (m.tempo);
        case Box::sceneRename:
            return m.sceneBank[m.selectedScene]["name"].toString() == word ? "" : "the scene is named " + m.sceneBank[m.selectedScene]["name"].toString();
        case Box::mapping:
            return console.midi.genericMappings.rows[0].name == word ? "" : "the mapping is named " + console.midi.genericMappings.rows[0].name;
        case Box::mappingSlot:
        {
            const auto& r = console.midi.genericMappings.rows[0];
            return r.slot == 2 && r.parameter == 25 ? "" : "slot " + juce::String (r.slot + 1) + ", parameter " + juce::String (r.parameter);
        }
        case Box::saveDialog:
        {
            juce::StringArray names;

            for (auto& f : documents.findChildFiles (juce::File::findFilesAndDirectories, false))
                names.add (f.getFileName());

            for (int d = 0; d < juce::Desktop::getInstance().getNumComponents(); ++d)
                if (auto* alert = dynamic_cast<juce::AlertWindow*> (juce::Desktop::getInstance().getComponent (d)))
                    names.add ("alert: " + alert->getDescription());

            return documents.getChildFile (word).existsAsFile() ? "" : "no " + word + " among " + names.joinIntoString (", ");
        }
        case Box::exportDialog:
            return documents.getChildFile (word).existsAsFile() || documents.getChildFile (word + ".json").existsAsFile() ? "" : "no " + word + " exported";
        case Box::newFolder:
            return documents.getChildFile (word).isDirectory() ? "" : "no folder " + word;
        default:
            return {};
        }
    }
};
} // namespace

TEST_P (FieldWithTheKeyboard, takesEveryKeyAtAUsersPaceAndNothingElseChanges)
{
    SessionFileActions::discardChooser();
    ASSERT_NO_FATAL_FAILURE (openKeyboard (KeyboardFrom::console));

    if (isName())
    {
        ASSERT_NO_FATAL_FAILURE (touchName());
        auto& keyboard = *console.getKeyboard();
        const auto frames = framesOfOurWindows();
        const auto word = wordsFor (0).second;
        auto before = SessionCapture::captureSession (console, false);
        const auto restBefore = everythingBut (nullptr);

        ASSERT_NO_FATAL_FAILURE (typeBothWords ([&keyboard] { return keyboard.getRenameField().getText(); }, 0));
        EXPECT_EQ (everythingBut (nullptr), restBefore) << "the keys changed the console before ENTER";
        EXPECT_EQ (framesOfOurWindows(), frames) << "a window moved";

        ASSERT_NO_FATAL_FAILURE (touchKeysAtPace ({Key::enter}, 100));
        EXPECT_TRUE (velktest::pumpUntil ([&] { return confirmed (word).isEmpty(); }, 5000)) << confirmed (word);
        EXPECT_TRUE (console.getKeyboardWindow()->getName().endsWith ("/ " + word)) << "the keyboard's title: " << console.getKeyboardWindow()->getName();

        // Nothing but the name changed.
        if (row().box == Box::stripName)
            before["channels"][2].getDynamicObject()->setProperty ("name", word);
        else
            before["dcas"][0].getDynamicObject()->setProperty ("name", word);

        EXPECT_EQ (juce::JSON::toString (SessionCapture::captureSession (console, false), true), juce::JSON::toString (before, true));
        EXPECT_EQ (framesOfOurWindows(), frames) << "a window moved";
        return;
    }

    auto* place = openPlace();
    ASSERT_FALSE (HasFatalFailure());
    ASSERT_NE (place, nullptr) << "nothing opened";
    const juce::Component::SafePointer<juce::Component> safePlace (place);
    juce::Array<juce::TextEditor*> fields;

    if (row().box == Box::pluginPicker)
    {
        auto* picker = dynamic_cast<nativeUI::NativePluginPicker*> (console.getOpenPicker());
        ASSERT_NE (picker, nullptr);
        fields.add (&picker->getSearch());
    }
    else
    {
        fields = fieldsIn (isPage() ? pageContent() : *place);
    }

    ASSERT_FALSE (fields.isEmpty()) << "no field to type into";

    if (row().box == Box::toolsPage || row().box == Box::lanBridgePage || row().box == Box::dawReturnPage || row().box == Box::midiEditPage)
    {
        EXPECT_GE (fields.size(), 2);
    }

    if (row().box == Box::lcdPage)
    {
        EXPECT_EQ (fields.size(), 8);
    }

    for (int i = 0; i < fields.size(); ++i)
    {
        SCOPED_TRACE ("field " + juce::String (i) + " \"" + fields[i]->getName() + "\"");
        auto& field = *fields[i];
        const juce::Component::SafePointer<juce::TextEditor> safeField (&field);

        // A box's first field has the keys as it comes up; any other is touched.
        if (!(isBox() && i == 0))
        {
            ASSERT_NO_FATAL_FAILURE (touchField (field));
        }

        ASSERT_TRUE (typesInto (&field)) << "the keyboard does not type into the field";
        ASSERT_TRUE (velktest::placedOnDisplay (*console.getKeyboardWindow()));

        // Its title names what the keys type into: the field's own words, or its box or page.
        const auto title = console.getKeyboardWindow()->getName();
        EXPECT_TRUE (title == "VELK KEYBOARD / " + field.getTextToShowWhenEmpty() || title == "VELK KEYBOARD / " + field.getTopLevelComponent()->getName())
            << title;
        const auto frames = framesOfOurWindows();
        const auto rest = everythingBut (place);

        ASSERT_NO_FATAL_FAILURE (typeBothWords ([safeField] { return safeField != nullptr ? safeField->getText() : juce::String ("(gone)"); }, i));
        EXPECT_EQ (framesOfOurWindows(), frames) << "a window moved";
        EXPECT_EQ (everythingBut (place), rest) << "the keys changed the console outside the field";
    }

    if (row().box == Box::pluginPicker)
    {
        // The search filters the list as it is typed.
        auto* picker = dynamic_cast<nativeUI::NativePluginPicker*> (console.getOpenPicker());
        ASSERT_NE (picker, nullptr) << "the keys closed the picker";
        EXPECT_EQ (picker->getSearch().getText(), "torv");
        return;
    }

    // Confirmed as a physical keyboard's Enter confirms.
    const auto frames = framesOfOurWindows();
    const auto rest = everythingBut (place);
    const auto word = wordsFor (0).second;
    ASSERT_NO_FATAL_FAILURE (touchKeysAtPace ({Key::enter}, 100));

    if (isBox())
    {
        EXPECT_TRUE (velktest::pumpUntil ([&] { return safePlace == nullptr || !safePlace->isShowing(); }, 5000)) << "ENTER left the box open";
        EXPECT_TRUE (velktest::pumpUntil ([&] { return confirmed (word).isEmpty(); }, 5000)) << confirmed (word);
    }
    else
    {
        velktest::pump (300);
        EXPECT_EQ (fields.getLast()->getText(), wordsFor (fields.size() - 1).second);
        EXPECT_EQ (everythingBut (place), rest) << "ENTER in a page's field changed the console";
        EXPECT_EQ (framesOfOurWindows(), frames) << "a window moved";
    }
}

INSTANTIATE_TEST_SUITE_P (EveryField, FieldWithTheKeyboard, ::testing::ValuesIn (everyField()),
                          [] (const auto& info) { return std::string (info.param.row.name); });

namespace
{
// Every field of the field table but the names, typed into and then left
// behind as the user leaves it: its page for another and back, its page
// window closed, its box cancelled.
std::vector<BoxCase> everyFieldLeftBehind()
{
    std::vector<BoxCase> cases;

    for (const auto& row : fieldRows)
    {
        if (row.box == Box::stripName || row.box == Box::dcaName)
            continue;

        if (row.box >= Box::toolsPage)
        {
            cases.push_back ({row, Variant::otherPageThenBack});
            cases.push_back ({row, Variant::pageClosed});

            if (row.box == Box::toolsPage)
                for (auto v : {Variant::boxOverItClosed, Variant::sendsOver, Variant::colourOver, Variant::pluginOver})
                    cases.push_back ({row, v});
        }
        else
        {
            cases.push_back ({row, Variant::boxClosed});
        }
    }

    return cases;
}

class FieldLeftBehind : public FieldWithTheKeyboard
{
protected:
    // Once the box it stood beside has gone, the keyboard goes back where it
    // stood, half a second after the last touch on its keys (later on a busy
    // machine): the user touches its keys where it then stands.
    bool keyboardStandsStill()
    {
        auto& keys = *console.getKeyboardWindow();
        auto last = velktest::frameBounds (velktest::windowIdOf (keys));
        auto since = juce::Time::getMillisecondCounterHiRes();

        return velktest::pumpUntil (
            [&]
            {
                velktest::pump (50);
                const auto now = velktest::frameBounds (velktest::windowIdOf (keys));
                const auto at = juce::Time::getMillisecondCounterHiRes();

                if (now != last)
                {
                    last = now;
                    since = at;
                }

                return at - since >= 1000.0 && velktest::placedOnDisplay (keys, 0);
            },
            10000);
    }

    // Digits and a letter, then ENTER, at a user's pace: nothing they could
    // reach may change, and the title says that no field takes the keys.
    void keysChangeNothing (const juce::Component::SafePointer<juce::TextEditor>& field, const juce::String& held, const char* when)
    {
        SCOPED_TRACE (when);
        ASSERT_TRUE (keyboardStandsStill()) << "the keyboard never came to rest";
        const auto rest = everythingBut (nullptr);
        const auto frames = framesOfOurWindows();
        ASSERT_NO_FATAL_FAILURE (touchKeysAtPace ({Key::of ('7'), Key::of ('7'), Key::of ('z'), Key::enter}, 100));
        velktest::pump (300);

        if (field != nullptr)
        {
            EXPECT_EQ (field->getText(), held) << "the keys reached the field left behind";
        }

        EXPECT_EQ (everythingBut (nullptr), rest) << "the keys changed the console";
        EXPECT_EQ (framesOfOurWindows(), frames) << "a window moved";
        auto* keyboard = console.getKeyboard();
        ASSERT_NE (keyboard, nullptr);
        EXPECT_EQ (keyboard->getTarget(), nullptr);
        EXPECT_EQ (console.getKeyboardWindow()->getName(), nativeUI::ConsoleKeyboard::noFieldTitle);
    }

    bool coversThePage() const { return variant() == Variant::sendsOver || variant() == Variant::colourOver || variant() == Variant::pluginOver; }

    // A control of the console's that the page window leaves free, as the
    // user finds one: the first of the strips' controls there.
    juce::Component* freeOfThePage (const std::function<juce::Component& (nativeUI::Strip&)>& control)
    {
        auto* pageWindow = console.getPageWindow();
        const auto page = pageWindow != nullptr && pageWindow->isShowing() ? velktest::frameBounds (velktest::windowIdOf (*pageWindow))
                                                                           : juce::Rectangle<int>();

        for (auto& strip : console.getSurface().getStrips())
            if (auto& c = control (*strip); c.isShowing() && (page.isEmpty() || !page.expanded (4).intersects (velktest::displayBoundsOf (c))))
                return &c;

        return nullptr;
    }

    // Before the page: a plug-in in a rack slot, opened by a touch on it.
    void plugInASlot()
    {
        auto* slot = freeOfThePage ([] (nativeUI::Strip& s) -> juce::Component& { return s.rack[0]; });
        ASSERT_NE (slot, nullptr) << "no rack slot shown";
        auto* strip = slot->findParentComponentOfClass<nativeUI::Strip>();
        ASSERT_NE (strip, nullptr);
        const auto& record = m.strips[(size_t)strip->getStripId()];
        ASSERT_EQ (record.kind, "channel");
        console.getEngine().channelSlots[record.index][0].store (std::make_shared<velktest::InProcessPlugin> ("Cover Verb"));
        tickAt (now + 400.0); // the slot names its plug-in
        ASSERT_NO_FATAL_FAILURE (touch (*slot));
        ASSERT_TRUE (velktest::pumpUntil ([this] { return console.isChannelView(); }, 5000)) << "the touch on the slot opened no channel view";
    }

    // The window of the row's kind over the page, opened by the user's touch
    // on the console's own control; that window, once the display has it
    // over the page.
    juce::Component* coverThePage()
    {
        juce::Component* over = nullptr;

        switch (variant())
        {
        case Variant::sendsOver:
            if (auto* send = freeOfThePage ([] (nativeUI::Strip& s) -> juce::Component& { return s.send; }))
                touch (*send);
            velktest::pumpUntil ([&] { return (over = console.getSendsWindow()) != nullptr && over->isShowing(); }, 5000);
            break;
        case Variant::colourOver:
            if (auto* colour = freeOfThePage ([] (nativeUI::Strip& s) -> juce::Component& { return s.colour; }))
                touch (*colour);
            velktest::pumpUntil ([&] { return (over = console.getColourWindow()) != nullptr && over->isShowing(); }, 5000);
            break;
        case Variant::pluginOver:
        {
            // The page stands over GUI ASLI: the user drags it aside by its title first.
            auto& guiAsli = console.getRackControls().rowButton (nativeUI::RackControls::guiAsli);
            auto& pageWindow = *console.getPageWindow();
            const auto button = velktest::displayBoundsOf (guiAsli);

            if (const auto page = velktest::frameBounds (velktest::windowIdOf (pageWindow)); page.expanded (4).intersects (button))
            {
                const auto window = velktest::windowBounds (velktest::windowIdOf (pageWindow));
                const juce::Point<int> from (page.getCentreX(), (page.getY() + window.getY()) / 2);
                const auto by = button.getX() - 20 - page.getRight();
                velktest::runTool ({"xdotool", "mousemove", juce::String (from.x), juce::String (from.y), "sleep", "0.2", "mousedown", "1",
                                    "mousemove", juce::String (from.x + by / 2), juce::String (from.y), "sleep", "0.1", "mousemove",
                                    juce::String (from.x + by), juce::String (from.y), "sleep", "0.2", "mouseup", "1"});

                if (!velktest::pumpUntil (
                        [&] { return !velktest::frameBounds (velktest::windowIdOf (pageWindow)).expanded (4).intersects (button) &&
                                     velktest::placedOnDisplay (pageWindow, 0); },
                        5000))
                    ADD_FAILURE() << "the drag left the page over GUI ASLI: " << velktest::frameBounds (velktest::windowIdOf (pageWindow)).toString();
            }

            touch (guiAsli);
            velktest::pumpUntil ([&] { return (over = console.getPluginWindow()) != nullptr && over->isShowing(); }, 5000);
            break;
        }
        default:
            break;
        }

        if (over == nullptr || !over->isShowing() || !velktest::placedOnDisplay (*over))
            return nullptr;

        return velktest::pumpUntil ([&] { return velktest::stackedAbove (*over, *console.getPageWindow()); }, 5000) ? over : nullptr;
    }
};
} // namespace

TEST_P (FieldLeftBehind, takesNoKeyOnceItsPageOrBoxHasGoneUntilTouchedAgain)
{
    SessionFileActions::discardChooser();
    ASSERT_NO_FATAL_FAILURE (openKeyboard (KeyboardFrom::console));

    if (variant() == Variant::pluginOver)
    {
        ASSERT_NO_FATAL_FAILURE (plugInASlot());
    }

    auto* place = openPlace();
    ASSERT_FALSE (HasFatalFailure());
    ASSERT_NE (place, nullptr) << "nothing opened";
    const juce::Component::SafePointer<juce::Component> safePlace (place);
    juce::TextEditor* first = nullptr;

    if (row().box == Box::pluginPicker)
    {
        auto* picker = dynamic_cast<nativeUI::NativePluginPicker*> (console.getOpenPicker());
        ASSERT_NE (picker, nullptr);
        first = &picker->getSearch();
    }
    else
    {
        const auto fields = fieldsIn (isPage() ? pageContent() : *place);
        ASSERT_FALSE (fields.isEmpty()) << "no field to type into";
        first = fields[0];
    }

    const juce::Component::SafePointer<juce::TextEditor> field (first);

    if (!isBox())
    {
        ASSERT_NO_FATAL_FAILURE (touchField (*field));
    }

    ASSERT_TRUE (typesInto (field)) << "the keyboard does not type into the field";
    const auto word = wordsFor (0).first;
    auto keys = keysOf (word);
    keys.insert (0, Key::selectAll);
    ASSERT_NO_FATAL_FAILURE (touchKeysAtPace (keys, 100));
    ASSERT_TRUE (velktest::pumpUntil ([&] { return field != nullptr && field->getText() == word; }, 5000)) << "the word never reached the field";

    switch (variant())
    {
    case Variant::otherPageThenBack:
    {
        // Another page in the same window, no field touched there; the
        // audio tools page's own button, as the user goes.
        const juce::Component::SafePointer<juce::Component> page (&pageContent());

        if (row().box == Box::toolsPage)
        {
            ASSERT_NO_FATAL_FAILURE (touch (pageButton ("DAW AUDIO RETURN / LAN INPUT PATCH")));
        }
        else
        {
            console.showAbout();
        }

        ASSERT_TRUE (velktest::pumpUntil ([&] { return console.getPageWindow()->getContentComponent() != page.getComponent(); }, 5000))
            << "no other page came up";
        ASSERT_NO_FATAL_FAILURE (awaitPage());
        ASSERT_NO_FATAL_FAILURE (keysChangeNothing (field, word, "on the other page"));

        // BACK: the field shows again, untouched.
        ASSERT_NO_FATAL_FAILURE (touch (console.getPageWindow()->getBackButton()));
        ASSERT_TRUE (velktest::pumpUntil ([&] { return field != nullptr && field->isShowing(); }, 5000)) << "BACK did not bring the page back";
        ASSERT_NO_FATAL_FAILURE (keysChangeNothing (field, word, "back on its page"));
        break;
    }
    case Variant::boxOverItClosed:
    {
        // The BPM box over the page takes the keys; once cancelled, the
        // page's field, which JUCE gives the focus back, is no target.
        ASSERT_NO_FATAL_FAILURE (touch (console.consoleButton (Console::tempoButton)));
        auto* box = awaitBox();
        ASSERT_NE (box, nullptr) << "no BPM box";
        ASSERT_TRUE (typesInto (firstField (*box))) << "the keys do not reach the BPM box";
        const auto tempo = m.tempo;
        ASSERT_NO_FATAL_FAILURE (touch (*buttonIn (*box, "CANCEL")));
        ASSERT_TRUE (boxGone());
        ASSERT_NO_FATAL_FAILURE (keysChangeNothing (field, word, "with the box over the page gone"));
        EXPECT_EQ (m.tempo, tempo);
        break;
    }
    case Variant::sendsOver:
    case Variant::colourOver:
    case Variant::pluginOver:
    {
        // Typed into, then another window of ours over its page: the keys
        // would change what the user no longer sees.
        auto* over = coverThePage();
        ASSERT_FALSE (HasFatalFailure());
        ASSERT_NE (over, nullptr) << "no window came over the page";
        ASSERT_NO_FATAL_FAILURE (keysChangeNothing (field, word, "with the window over the page"));

        // That window closed by its close button: the page shows again,
        // its field untouched.
        auto* window = dynamic_cast<juce::DocumentWindow*> (over);
        ASSERT_NE (window, nullptr);
        window->closeButtonPressed();
        ASSERT_TRUE (velktest::pumpUntil ([&] { return !window->isShowing(); }, 5000));
        ASSERT_NO_FATAL_FAILURE (keysChangeNothing (field, word, "with the window over the page closed"));
        break;
    }
    case Variant::pageClosed:
        console.getPageWindow()->closeButtonPressed(); // its title bar's close button
        ASSERT_TRUE (velktest::pumpUntil ([this] { return !console.getPageWindow()->isShowing(); }, 5000));
        ASSERT_NO_FATAL_FAILURE (keysChangeNothing (field, word, "with the page window closed"));
        break;
    default:
        if (row().box == Box::pluginPicker)
        {
            // A touch outside closes it.
            ASSERT_TRUE (velktest::clickAt (main->getScreenBounds().getTopLeft() + juce::Point<int> (30, main->getHeight() - 30)));
        }
        else
        {
            auto* cancel = buttonIn (*place, "CANCEL");

            if (cancel == nullptr)
                cancel = buttonIn (*place, "Cancel");

            ASSERT_NE (cancel, nullptr) << "no cancel on the box";
            ASSERT_NO_FATAL_FAILURE (touch (*cancel));
        }

        ASSERT_TRUE (velktest::pumpUntil ([&] { return safePlace == nullptr || !safePlace->isShowing(); }, 5000)) << "the box stayed";

        // The box under a New Folder box takes the keys again, as a box in front does.
        if (row().box == Box::newFolder)
        {
            EXPECT_TRUE (velktest::pumpUntil ([this] { return console.getKeyboard()->getTarget() != nullptr; }, 5000));
            return;
        }

        ASSERT_TRUE (boxGone());
        ASSERT_NO_FATAL_FAILURE (keysChangeNothing (field, field != nullptr ? field->getText() : juce::String(), "with the box gone"));
        break;
    }

    if (!isPage() || variant() == Variant::pageClosed)
        return;

    // Touched again, the field takes the keys once more.
    ASSERT_NO_FATAL_FAILURE (touchField (*field));
    ASSERT_TRUE (typesInto (field)) << "the touched field does not take the keys";
    const auto again = wordsFor (0).second;
    keys = keysOf (again);
    keys.insert (0, Key::selectAll);
    ASSERT_NO_FATAL_FAILURE (touchKeysAtPace (keys, 100));
    EXPECT_TRUE (velktest::pumpUntil ([&] { return field != nullptr && field->getText() == again; }, 5000));
    EXPECT_NE (console.getKeyboardWindow()->getName(), nativeUI::ConsoleKeyboard::noFieldTitle);
}

INSTANTIATE_TEST_SUITE_P (EveryFieldLeftBehind, FieldLeftBehind, ::testing::ValuesIn (everyFieldLeftBehind()),
                          [] (const auto& info) { return std::string (info.param.row.name) + variantName (info.param.variant); });

//==============================================================================
// The keyboard's title says NO FIELD whenever no field, box or name takes its
// keys, however that came about: opened with no field touched, after the
// "Native session" alert a save without the session's extension brings up
// (answered by a touch on its OK), after RECALL FILE's dialog cancelled.
namespace
{
const BoxRow noFieldRows[] = {
    {"openedWithNoFieldTouched", Box::saveDialog, Kind::field, "", false, false, false},
    {"sessionAlertAnswered", Box::saveDialog, Kind::field, "", false, false, false},
    {"recallFileCancelled", Box::saveDialog, Kind::field, "", false, false, false},
};

class KeyboardWithNoField : public FieldLeftBehind
{
protected:
    bool is (const char* name) const { return juce::String (row().name) == name; }
};
} // namespace

TEST_P (KeyboardWithNoField, saysSoInItsTitleAndItsKeysChangeNothing)
{
    SessionFileActions::discardChooser();
    ASSERT_NO_FATAL_FAILURE (openKeyboard (KeyboardFrom::console));

    if (is ("sessionAlertAnswered"))
    {
        // A name without the session's extension, ENTER: the dialog goes and
        // the alert says why nothing was written.
        auto* box = openPlace();
        ASSERT_FALSE (HasFatalFailure());
        ASSERT_NE (box, nullptr) << "SAVE FILE opened nothing";
        auto& name = *fieldsIn (*box).getFirst();
        ASSERT_TRUE (typesInto (&name));
        ASSERT_NO_FATAL_FAILURE (touchKeysAtPace ({Key::selectAll, Key::of ('x'), Key::of ('q'), Key::of ('1'), Key::enter}, 100));
        juce::Component* alert = nullptr;
        ASSERT_TRUE (velktest::pumpUntil (
            [&]
            {
                alert = boxInFront();
                alert = alert != nullptr ? alert->getTopLevelComponent() : nullptr;
                return alert != nullptr && alert->isShowing() && alert->getName() == "Native session";
            },
            10000))
            << "no \"Native session\" alert";
        EXPECT_EQ (console.getKeyboardWindow()->getName(), "VELK KEYBOARD / Native session");
        auto* ok = buttonIn (*alert, "OK");
        ASSERT_NE (ok, nullptr);
        ASSERT_NO_FATAL_FAILURE (touch (*ok));
        ASSERT_TRUE (boxGone());
    }
    else if (is ("recallFileCancelled"))
    {
        console.showSceneBank();
        ASSERT_NO_FATAL_FAILURE (awaitPage());
        const auto before = ourWindows();
        ASSERT_NO_FATAL_FAILURE (touch (pageButton ("RECALL FILE")));
        auto* dialog = awaitNewWindow (before);
        ASSERT_NE (dialog, nullptr) << "RECALL FILE opened no dialog";
        ASSERT_TRUE (velktest::placedOnDisplay (*dialog));
        auto* cancel = buttonIn (*dialog, "Cancel");
        ASSERT_NE (cancel, nullptr);
        ASSERT_NO_FATAL_FAILURE (touch (*cancel));
        ASSERT_TRUE (boxGone());
    }

    ASSERT_NO_FATAL_FAILURE (keysChangeNothing (nullptr, {}, row().name));
}

INSTANTIATE_TEST_SUITE_P (EveryWay, KeyboardWithNoField,
                          ::testing::Values (BoxCase{noFieldRows[0], Variant::keyboardBefore}, BoxCase{noFieldRows[1], Variant::keyboardBefore},
                                             BoxCase{noFieldRows[2], Variant::keyboardBefore}),
                          [] (const auto& info) { return std::string (info.param.row.name); });

//==============================================================================
// SAVE FILE, the name touched, SELECT ALL, a new name typed, ENTER: the new
// name replaces the touched one, at one key every 0.1 s and every 0.25 s, on
// a quiet machine and with six busy processes beside the console.
namespace
{
// Processes that keep the machine's cores busy for their lifetime, each
// killed by its own id.
class BusyProcesses
{
public:
    explicit BusyProcesses (int count)
    {
        for (int i = 0; i < count; ++i)
        {
            char sh[] = "/bin/sh", c[] = "-c", loop[] = "while :; do :; done";
            char* argv[] = {sh, c, loop, nullptr};
            pid_t pid = 0;

            if (posix_spawn (&pid, "/bin/sh", nullptr, nullptr, argv, environ) == 0)
                pids.push_back (pid);
        }
    }

    ~BusyProcesses()
    {
        for (auto pid : pids)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
        }
    }

    size_t size() const noexcept { return pids.size(); }

private:
    std::vector<pid_t> pids;
};

// The save dialog's row, on a quiet or a busy machine.
const BoxRow selectAllRows[] = {
    {"quietMachine", Box::saveDialog, Kind::field, "", false, false, false},
    {"sixBusyProcesses", Box::saveDialog, Kind::field, "", false, false, false},
};

class SelectAllOverTheTouchedName : public FieldWithTheKeyboard
{
protected:
    bool busy() const { return juce::String (row().name) == "sixBusyProcesses"; }
};
} // namespace

TEST_P (SelectAllOverTheTouchedName, replacesItAtEitherPace)
{
    SessionFileActions::discardChooser();
    ASSERT_NO_FATAL_FAILURE (openKeyboard (KeyboardFrom::console));
    std::optional<BusyProcesses> load;

    if (busy())
    {
        load.emplace (6);
        ASSERT_EQ (load->size(), 6u);
    }

    const auto documents = velktest::testHome().getChildFile ("Documents");

    for (int pace : {100, 250})
    {
        SCOPED_TRACE ("one key every " + juce::String (pace) + " ms");
        const juce::String word = "main" + juce::String (pace) + ".korvannative";
        auto* box = openPlace();
        ASSERT_FALSE (HasFatalFailure());
        ASSERT_NE (box, nullptr) << "SAVE FILE opened nothing";
        const juce::Component::SafePointer<juce::Component> safeBox (box);
        auto fields = fieldsIn (*box);
        ASSERT_FALSE (fields.isEmpty());
        auto& name = *fields.getFirst();
        ASSERT_EQ (name.getText(), "VELK Native.korvannative");
        ASSERT_TRUE (typesInto (&name));

        // The touch leaves the caret in the name, nothing selected.
        ASSERT_NO_FATAL_FAILURE (touchField (name));
        ASSERT_TRUE (velktest::pumpUntil ([&] { return name.hasKeyboardFocus (false); }, 5000));
        EXPECT_TRUE (name.getHighlightedRegion().isEmpty());

        auto keys = keysOf (word);
        keys.insert (0, Key::selectAll);
        ASSERT_NO_FATAL_FAILURE (touchKeysAtPace (keys, pace));
        EXPECT_TRUE (velktest::pumpUntil ([&] { return name.getText() == word; }, 5000)) << "the name holds \"" << name.getText() << "\"";
        ASSERT_NO_FATAL_FAILURE (touchKeysAtPace ({Key::enter}, pace));

        EXPECT_TRUE (velktest::pumpUntil ([&] { return safeBox == nullptr || !safeBox->isShowing(); }, 5000)) << "ENTER left the box open";
        EXPECT_TRUE (velktest::pumpUntil ([&] { return confirmed (word).isEmpty(); }, 5000)) << confirmed (word);
        EXPECT_FALSE (documents.getChildFile ("VELK Native.korvannative" + word).exists()) << "the name typed went after the old one";
    }
}

INSTANTIATE_TEST_SUITE_P (SaveFileName, SelectAllOverTheTouchedName,
                          ::testing::Values (BoxCase{selectAllRows[0], Variant::keyboardBefore},
                                             BoxCase{selectAllRows[1], Variant::keyboardBefore}),
                          [] (const auto& info) { return std::string (info.param.row.name); });

//==============================================================================
// The keyboard left in a corner of the screen, then SAVE FILE's dialog over
// it again and again, cancelled each time, with six busy processes beside the
// console: each time the keyboard stands at the same place, clear of the
// dialog's title, fields, labels and buttons, moved no further than the
// nearest such place; each time the dialog has gone it is back in its
// corner; RECALL FILE's dialog of the same size puts it at the same place.
namespace
{
// Three showings from each corner in a run; VELK_KEYBOARD_SHOWINGS=20 for
// twenty (several minutes a corner on a busy machine).
const BoxRow cornerRows[] = {
    {"topLeft", Box::saveDialog, Kind::field, "", false, false, false},
    {"topRight", Box::saveDialog, Kind::field, "", false, false, false},
    {"bottomLeft", Box::saveDialog, Kind::field, "", false, false, false},
    {"bottomRight", Box::saveDialog, Kind::field, "", false, false, false},
};

class SaveDialogFromACorner : public FieldWithTheKeyboard
{
protected:
    juce::Rectangle<int> keyboardFrame() { return velktest::frameBounds (velktest::windowIdOf (*console.getKeyboardWindow())); }

    // The keyboard's frame once it has stood still for half a second.
    juce::Rectangle<int> keyboardAtRest()
    {
        auto last = keyboardFrame();
        auto since = juce::Time::getMillisecondCounterHiRes();
        velktest::pumpUntil (
            [&]
            {
                velktest::pump (50);
                const auto now = keyboardFrame();
                const auto at = juce::Time::getMillisecondCounterHiRes();

                if (now != last)
                {
                    last = now;
                    since = at;
                }

                return at - since >= 500.0;
            },
            10000);
        return last;
    }
};
} // namespace

TEST_P (SaveDialogFromACorner, theKeyboardTakesTheSamePlaceEachTimeAndGoesBackToItsCorner)
{
    SessionFileActions::discardChooser();
    ASSERT_NO_FATAL_FAILURE (openKeyboard (KeyboardFrom::console));
    console.showSceneBank();
    ASSERT_NO_FATAL_FAILURE (awaitPage());

    // Left by the user in the row's corner.
    auto& keys = *console.getKeyboardWindow();
    const auto size = keyboardFrame().withZeroOrigin();
    const auto name = juce::String (row().name);
    const auto corner = name == "topLeft"    ? screen().getTopLeft()
                        : name == "topRight" ? screen().getTopRight() - juce::Point<int> (size.getWidth(), 0)
                        : name == "bottomLeft"
                            ? screen().getBottomLeft() - juce::Point<int> (0, size.getHeight())
                            : screen().getBottomRight() - size.getBottomRight();
    keys.setTopLeftPosition (corner + (keys.getScreenPosition() - keyboardFrame().getPosition()));
    ASSERT_TRUE (velktest::pumpUntil ([&] { return keyboardFrame().getPosition() == corner; }, 5000)) << keyboardFrame().toString();
    const auto left = keyboardAtRest();

    BusyProcesses load (6);
    ASSERT_EQ (load.size(), 6u);
    std::optional<juce::Rectangle<int>> first;
    int notBack = 0, elsewhere = 0, covering = 0;
    juce::StringArray seen;

    const int showings = juce::jmax (1, juce::SystemStats::getEnvironmentVariable ("VELK_KEYBOARD_SHOWINGS", "3").getIntValue());

    for (int showing = 0; showing <= showings; ++showing)
    {
        const bool recall = showing == showings;
        SCOPED_TRACE ((recall ? "RECALL FILE after " : "showing ") + juce::String (showing + 1));
        auto before = ourWindows();

        // The page's button, or where the keyboard stands over it, the
        // session menu's item: the keyboard stays where the user left it.
        if (auto& button = pageButton (recall ? "RECALL FILE" : "SAVE FILE"); !keyboardFrame().expanded (8).intersects (button.getScreenBounds()))
        {
            ASSERT_EQ (velktest::clickOnShown (button), "");
        }
        else
        {
            ASSERT_EQ (velktest::clickOnShown (console.consoleButton (Console::titleButton)), "") << "the session menu";
            auto* menu = awaitNewWindow (before);
            ASSERT_NE (menu, nullptr) << "no session menu";
            before = ourWindows();
            ASSERT_TRUE (touchMenuItem (*menu, recall ? 2 : 1));
        }

        auto* dialog = awaitNewWindow (before);
        ASSERT_NE (dialog, nullptr) << "no file dialog";
        ASSERT_TRUE (velktest::placedOnDisplay (*dialog));

        if (const auto covered = clearOf (*dialog); covered.isNotEmpty())
        {
            ++covering;
            ADD_FAILURE() << covered;
        }

        const auto beside = keyboardAtRest();

        if (!first.has_value())
            first = beside;
        else if (beside != *first)
        {
            ++elsewhere;
            seen.add (beside.toString());
        }

        auto* cancel = buttonIn (*dialog, "Cancel");
        ASSERT_NE (cancel, nullptr);
        ASSERT_EQ (velktest::clickOnShown (*cancel), "");
        ASSERT_TRUE (boxGone());

        if (!velktest::pumpUntil ([&] { return keyboardFrame() == left; }, 5000))
        {
            ++notBack;
            ADD_FAILURE() << "not back in its corner: " << keyboardFrame().toString() << ", left at " << left.toString();
            keys.setTopLeftPosition (corner + (keys.getScreenPosition() - keyboardFrame().getPosition()));
            velktest::pumpUntil ([&] { return keyboardFrame() == left; }, 5000);
        }
    }

    ASSERT_TRUE (first.has_value());
    EXPECT_EQ (elsewhere, 0) << "first at " << first->toString() << ", then at " << seen.joinIntoString (", ");
    EXPECT_EQ (notBack, 0);
    EXPECT_EQ (covering, 0);
    const auto moved = first->getPosition().getDistanceFrom (left.getPosition());
    std::cout << "[ measure ] " << row().name << ": placed at " << first->toString() << ", " << juce::roundToInt (moved)
              << " px from its corner; " << showings << " showings and RECALL FILE's, " << elsewhere << " elsewhere, " << notBack << " not back" << std::endl;
}

INSTANTIATE_TEST_SUITE_P (BusyMachine, SaveDialogFromACorner,
                          ::testing::ValuesIn (std::invoke (
                              []
                              {
                                  std::vector<BoxCase> cases;

                                  for (const auto& r : cornerRows)
                                      cases.push_back ({r, Variant::keyboardBefore});

                                  return cases;
                              })),
                          [] (const auto& info) { return std::string (info.param.row.name); });

// A box the window manager places again while a finger is on SELECT ALL
// (here held for 0.8 s): the keyboard follows the box only once the finger
// has lifted, so the key under the finger takes the touch. Moved under the
// finger, the key lost it and the next key typed after the old name.
TEST_P (SelectAllOverTheTouchedName, holdsTheKeyboardStillUnderAFinger)
{
    SessionFileActions::discardChooser();
    ASSERT_NO_FATAL_FAILURE (openKeyboard (KeyboardFrom::console));
    std::optional<BusyProcesses> load;

    if (busy())
        load.emplace (6);

    auto* box = openPlace();
    ASSERT_FALSE (HasFatalFailure());
    ASSERT_NE (box, nullptr) << "SAVE FILE opened nothing";
    auto& name = *fieldsIn (*box).getFirst();
    ASSERT_TRUE (typesInto (&name));
    ASSERT_NO_FATAL_FAILURE (touchField (name));
    ASSERT_TRUE (velktest::placedOnDisplay (*console.getKeyboardWindow()));

    auto* keys = console.getKeyboardWindow();
    const auto keysAt = velktest::frameBounds (velktest::windowIdOf (*keys));
    const auto at = console.getKeyboard()->getKey (Key::selectAll).getScreenBounds().getCentre();

    {
        velktest::Tool press ({"xdotool", "mousemove", juce::String (at.x), juce::String (at.y), "mousedown", "1"});
        ASSERT_TRUE (press.started());
        ASSERT_TRUE (velktest::pumpUntil ([&] { return !press.isRunning(); }, 10000));
    }

    // A window raised over the keyboard takes the touch meant for the key.
    EXPECT_TRUE (velktest::pointerIsOver (*keys)) << "a window stands over the keyboard at SELECT ALL";
    velktest::pump (100);
    auto& window = *box->getTopLevelComponent();
    window.setTopLeftPosition (window.getPosition() + juce::Point<int> (0, 120));
    velktest::pump (800);
    const auto keysDuring = velktest::frameBounds (velktest::windowIdOf (*keys));

    {
        velktest::Tool release ({"xdotool", "mouseup", "1"});
        ASSERT_TRUE (release.started());
        ASSERT_TRUE (velktest::pumpUntil ([&] { return !release.isRunning(); }, 10000));
    }

    velktest::pump (300);
    EXPECT_EQ (keysDuring, keysAt) << "the keyboard moved under the finger";
    ASSERT_NO_FATAL_FAILURE (touchKeysAtPace ({Key::of ('q')}, 100));
    EXPECT_EQ (name.getText(), "q") << "SELECT ALL was lost";
}
