// The framework's message boxes as a touch-only user meets them, opened by
// the user's touches and read back from the display: each comes up in front
// of the window it blocks and stays there, centred on that window as the
// framework centres it, at the framework's size for its texts, with its
// buttons where the framework's layout puts them for that size, and takes a
// touch on them, with the on-screen keyboard open where a touch-only user
// has it. A box laid out or placed from a place or size the display
// had not caught up with yet (a loaded machine) shows as a box behind, at the
// screen's corner, at another size or with its buttons elsewhere.

#include "ComponentSearch.h"
#include "DesktopTools.h"
#include "KeyboardBoxes.h"
#include "TestSupport.h"
#include "UiTestSupport.h"

#include "engine/DataFolder.h"

#include <gtest/gtest.h>

// Named: the target's files are compiled together.
namespace boxesinplace
{
enum class Opened
{
    audioAlert,      // START AUDIO on a device choice that cannot open: "Audio"
    closeAfterAudio, // that alert answered, then the close request: "Close VELK Native"
    overwrite,       // SAVE FILE, Save on a file there: "File already exists" over the save dialog
    // The console's file dialogs over the page they come from:
    saveDialog,   // the scene page's SAVE FILE: "Save Native Session"
    recallDialog, // its RECALL FILE
    exportDialog, // the mapping table's EXPORT
    importDialog  // its IMPORT
};

struct BoxRow
{
    const char* name;
    Opened opened;
    const char* title;
    const char* answer; // the button that leaves everything as it was
    bool keyboard;      // the on-screen keyboard open from the start, as a touch-only user has it
};

const BoxRow rows[] = {
    {"audioAlert", Opened::audioAlert, "Audio", "OK", false},
    {"closeDialogAfterAnAudioAlert", Opened::closeAfterAudio, "Close VELK Native", "CANCEL", true},
    {"overwriteWarningOverTheSaveDialog", Opened::overwrite, "File already exists", "Cancel", true},
    {"saveDialog", Opened::saveDialog, "", "Cancel", true},
    {"recallDialog", Opened::recallDialog, "", "Cancel", true},
    {"exportDialog", Opened::exportDialog, "", "Cancel", true},
    {"importDialog", Opened::importDialog, "", "Cancel", true},
};

void PrintTo (const BoxRow& row, std::ostream* os)
{
    *os << row.name;
}

juce::AlertWindow* shownAlert (const juce::String& title)
{
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* box = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)); box != nullptr && box->getName() == title && box->isShowing())
            return box;

    return nullptr;
}

juce::Array<juce::TextButton*> buttonsOf (juce::Component& box)
{
    juce::Array<juce::TextButton*> buttons;

    for (auto* child : box.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            buttons.add (button);

    return buttons;
}

juce::String describe (juce::Rectangle<int> r)
{
    return r.toString().replace (" ", ",");
}

class BoxInPlace : public velktest::KeyboardIntoBoxes, public ::testing::WithParamInterface<BoxRow>
{
protected:
    void SetUp() override
    {
        KeyboardIntoBoxes::SetUp();

        if (HasFatalFailure())
            return;

        nativeUI::Dialogs::setPresenter ({});
        previousQuit = nativeUI::Dialogs::setQuitHandler ([this] { ++quits; });
        ASSERT_TRUE (velktest::testHome().getChildFile ("Documents/VELK Native.korvannative").replaceWithText ("{}"));
        getDataFolder().deleteRecursively();
        m.sceneStorage = true;
    }

    void TearDown() override
    {
        KeyboardIntoBoxes::TearDown();
        nativeUI::Dialogs::setQuitHandler (std::move (previousQuit));
    }

    // A touch; a keyboard left over the control is dragged off it first, as the user does.
    void touch (juce::Component& c)
    {
        dragKeyboardOff (c.getScreenBounds());
        clickOn (c);
    }

    juce::AlertWindow* awaitAlert (const juce::String& title)
    {
        juce::AlertWindow* box = nullptr;
        velktest::pumpUntil ([&] { return (box = shownAlert (title)) != nullptr; }, 10000);
        return box;
    }

    // The "Audio" alert of a START AUDIO whose device cannot open.
    juce::AlertWindow* openAudioAlert()
    {
        m.pendingDeviceState = "<DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"VELK missing output\" "
                               "audioInputDeviceName=\"VELK missing input\"/>";
        touch (console.getStartAudioButton());
        return awaitAlert ("Audio");
    }

    juce::FileChooserDialogBox* awaitSaveDialog()
    {
        juce::FileChooserDialogBox* dialog = nullptr;
        velktest::pumpUntil (
            [&]
            {
                auto& desktop = juce::Desktop::getInstance();

                for (int i = 0; i < desktop.getNumComponents(); ++i)
                    if (auto* d = dynamic_cast<juce::FileChooserDialogBox*> (desktop.getComponent (i)); d != nullptr && d->isShowing())
                        dialog = d;

                return dialog != nullptr;
            },
            10000);
        return dialog;
    }

    juce::Button* shownButton (juce::Component& root, const juce::String& text)
    {
        return velktest::findIn<juce::Button> (root, [&] (juce::Button& b) { return b.isShowing() && b.getButtonText() == text; });
    }

    // The page's button touched: the file dialog it opens, once placed.
    juce::Component* openFileDialog (const juce::String& button)
    {
        awaitPage();
        blocked = console.getPageWindow();

        if (auto* b = shownButton (*console.getPageWindow()->getContentComponent(), button))
            touch (*b);
        else
            ADD_FAILURE() << "no " << button << " on the page";

        auto* dialog = awaitSaveDialog();

        if (dialog == nullptr)
            ADD_FAILURE() << button << " opened no dialog";

        return dialog;
    }

    // Opens the row's box by the user's touches; sets the window it blocks.
    juce::Component* openBox()
    {
        blocked = main.get();

        if (GetParam().keyboard)
            openKeyboard (velktest::KeyboardFrom::console);

        switch (GetParam().opened)
        {
        case Opened::audioAlert:
            return openAudioAlert();

        case Opened::closeAfterAudio:
        {
            auto* alert = openAudioAlert();

            if (alert == nullptr)
            {
                ADD_FAILURE() << "no \"Audio\" alert";
                return nullptr;
            }

            juce::Component::SafePointer<juce::AlertWindow> safe (alert);
            auto* ok = shownButton (*alert, "OK");

            if (ok != nullptr)
                dragKeyboardOff (ok->getScreenBounds());

            if (ok == nullptr || velktest::clickOnShown (*ok) != "" ||
                !velktest::pumpUntil ([&] { return safe == nullptr || !safe->isShowing(); }, 10000))
            {
                ADD_FAILURE() << "the \"Audio\" alert's OK took no touch";
                return nullptr;
            }

            // The main window's close button asks this.
            console.requestClose();
            return awaitAlert ("Close VELK Native");
        }

        case Opened::overwrite:
        {
            console.showSceneBank();
            awaitPage();

            if (auto* saveFile = shownButton (*console.getPageWindow()->getContentComponent(), "SAVE FILE"))
                touch (*saveFile);

            auto* dialog = awaitSaveDialog();

            if (dialog == nullptr || !velktest::placedOnDisplay (*dialog))
            {
                ADD_FAILURE() << "no save dialog";
                return nullptr;
            }

            blocked = dialog;

            if (auto* save = shownButton (*dialog, "Save"))
                touch (*save);

            return awaitAlert ("File already exists");
        }

        case Opened::saveDialog:
        case Opened::recallDialog:
            console.showSceneBank();
            return openFileDialog (GetParam().opened == Opened::saveDialog ? "SAVE FILE" : "RECALL FILE");

        case Opened::exportDialog:
        case Opened::importDialog:
            console.showGenericMidiTable();
            return openFileDialog (GetParam().opened == Opened::exportDialog ? "EXPORT" : "IMPORT");
        }

        return nullptr;
    }

    // What stands wrong, "" when nothing: the box against the window it
    // blocks, and against a twin laid out by the same look from the same
    // texts and never shown.
    juce::String wrong (juce::Component& box, juce::Rectangle<int> twinBounds, const juce::Array<juce::Rectangle<int>>& twinButtons)
    {
        juce::StringArray problems;

        if (!velktest::stackedAbove (box, *blocked))
            problems.add ("behind the window it blocks");

        const auto shown = velktest::windowBounds (velktest::windowIdOf (box));
        const auto under = velktest::windowBounds (velktest::windowIdOf (*blocked));

        if (shown.isEmpty() || under.isEmpty())
            return "not on the display";

        // Centred on the window it blocks, as the framework centres a box on
        // the window it belongs to, within the screen less 12 px (never on the
        // keyboard, which the framework may take for the active window).
        const auto screenArea = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->totalArea.reduced (12);
        const auto centred = shown.withCentre (under.getCentre()).constrainedWithin (screenArea);

        if (std::abs (shown.getX() - centred.getX()) > 2 || std::abs (shown.getY() - centred.getY()) > 2)
            problems.add ("at " + describe (shown) + ", centred would be " + describe (centred));

        if (shown.getWidth() != twinBounds.getWidth() || shown.getHeight() != twinBounds.getHeight())
            problems.add ("shown at " + juce::String (shown.getWidth()) + " x " + juce::String (shown.getHeight()) + ", made at " +
                          juce::String (twinBounds.getWidth()) + " x " + juce::String (twinBounds.getHeight()));

        if (box.getWidth() != shown.getWidth() || box.getHeight() != shown.getHeight())
            problems.add ("held at " + juce::String (box.getWidth()) + " x " + juce::String (box.getHeight()) + " by the framework");

        const auto buttons = buttonsOf (box);

        for (int i = 0; i < buttons.size() && i < twinButtons.size(); ++i)
            if (buttons[i]->getBounds() != twinButtons[i])
                problems.add (buttons[i]->getButtonText() + " at " + describe (buttons[i]->getBounds()) + ", laid out at " +
                              describe (twinButtons[i]));

        return problems.joinIntoString ("; ");
    }

    juce::Component* blocked = nullptr;
    int quits = 0;
    std::function<void()> previousQuit;
};

TEST_P (BoxInPlace, comesUpInFrontCentredAtItsSizeWithItsButtonsInPlace)
{
    auto* box = openBox();
    ASSERT_FALSE (HasFatalFailure());
    ASSERT_NE (box, nullptr) << "no \"" << GetParam().title << "\" box";
    juce::Component::SafePointer<juce::Component> safe (box);

    // The same box as the framework lays it out, never shown; a file dialog
    // at the framework's own size for it, its buttons where it has them.
    juce::Rectangle<int> twinBounds = box->getBounds();
    juce::Array<juce::Rectangle<int>> twinButtons;

    if (auto* alert = dynamic_cast<juce::AlertWindow*> (box))
    {
        const auto buttons = buttonsOf (*alert);
        juce::StringArray texts;

        for (auto* b : buttons)
            texts.add (b->getButtonText());

        ASSERT_GE (texts.size(), 1);
        const auto message = alert->getDescription().fromFirstOccurrenceOf (alert->getName() + ". ", false, false);
        juce::LookAndFeel_V4 look;
        std::unique_ptr<juce::AlertWindow> twin (
            look.createAlertWindow (alert->getName(), message, texts[0], texts[1], texts[2], alert->getAlertType(), texts.size(), nullptr));
        twinBounds = twin->getBounds();

        for (auto* b : buttonsOf (*twin))
            twinButtons.add (b->getBounds());

        ASSERT_EQ (twinButtons.size(), buttons.size());
    }
    else
    {
        for (auto* b : buttonsOf (*box))
            twinButtons.add (b->getBounds());
    }

    // Where it comes to stand, and where it stays a moment later.
    ASSERT_TRUE (velktest::placedOnDisplay (*box)) << "the display never had the box where the framework has it";
    juce::String problem;
    velktest::pumpUntil ([&] { return safe != nullptr && (problem = wrong (*box, twinBounds, twinButtons)).isEmpty(); }, 3000);
    EXPECT_EQ (problem, "") << "as it came up";
    velktest::pump (500);
    ASSERT_NE (safe, nullptr) << "the box went by itself";
    EXPECT_EQ (wrong (*box, twinBounds, twinButtons), "") << "a moment later";

    // A touch on its answer reaches it.
    auto* answer = shownButton (*box, GetParam().answer);
    ASSERT_NE (answer, nullptr);
    EXPECT_EQ (velktest::clickOnShown (*answer), "");
    EXPECT_TRUE (velktest::pumpUntil ([&] { return safe == nullptr || !safe->isShowing(); }, 5000)) << "the box stayed";
    EXPECT_EQ (quits, 0);
}

INSTANTIATE_TEST_SUITE_P (Boxes, BoxInPlace, ::testing::ValuesIn (rows),
                          [] (const ::testing::TestParamInfo<BoxRow>& info) { return std::string (info.param.name); });
} // namespace boxesinplace
