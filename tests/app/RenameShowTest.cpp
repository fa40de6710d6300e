// A show prepared on the console as a user does it, by real clicks on the
// main window the program opens: a strip renamed on the on-screen keyboard,
// a scene stored, the strip renamed again, the scene recalled, a text field
// touched and the session saved. The recalled name must be what is saved and
// what the screen shows.

#include "ComponentSearch.h"
#include "DesktopTools.h"
#include "TestSupport.h"
#include "app/NativeApp.h"
#include "session/SessionJson.h"
#include "ui/console/Console.h"
#include "ui/console/ConsoleSurface.h"
#include "ui/console/Strip.h"
#include "ui/pages/RoutingDialog.h"
#include "ui/text/NativeKeyboard.h"

#include <gtest/gtest.h>

namespace
{
// Key indices of the on-screen keyboard.
enum Key
{
    keyT = 14,
    keyA = 20,
    keyH = 25,
    keyShift = 40,
    keySelectAll = 43,
    keyEnter = 47
};

template <typename Type> Type* onDesktop (const std::function<bool (Type&)>& matches)
{
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
    {
        auto* window = desktop.getComponent (i);

        if (auto* c = dynamic_cast<Type*> (window); c != nullptr && window->isShowing() && matches (*c))
            return c;

        if (window->isShowing())
            if (auto* found = velktest::findIn<Type> (*window, matches))
                return found;
    }

    return nullptr;
}

juce::TextButton* buttonIn (juce::Component& root, const juce::String& text)
{
    return velktest::findIn<juce::TextButton> (root, [&text] (juce::TextButton& b) { return b.getButtonText() == text && b.isShowing(); });
}

class RenameShow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty())
            << "needs the test display (run through the test script)";
        // Where the save dialog opens.
        ASSERT_TRUE (velktest::testHome().getChildFile ("Documents").createDirectory());
        window = std::make_unique<NativeApp::Window>();
        console = dynamic_cast<nativeUI::Console*> (window->getContentComponent());
        ASSERT_NE (console, nullptr);
        ASSERT_TRUE (velktest::pumpUntil ([this] { return window->isShowing() && window->getPeer() != nullptr; }, 10000));
        // The delayed start of audio, and the window manager's placing.
        EXPECT_TRUE (velktest::pumpUntil ([this] { return console->model().audioRunning; }, 10000)) << "the audio never started";
        ASSERT_TRUE (velktest::placedOnDisplay (*window)) << "the window manager never placed the window";
    }

    void TearDown() override
    {
        if (auto* box = onDesktop<juce::FileChooserDialogBox> ([] (auto&) { return true; }))
            box->exitModalState (0);

        window.reset();
        velktest::pump (200);
    }

    // A real click on the middle of a component. The keyboard window stays
    // on top of everything: when it covers the place, it is moved aside first,
    // as a user drags it.
    void touch (juce::Component& c)
    {
        const auto at = c.getScreenBounds().getCentre();

        if (auto* keyboardWindow = console->getKeyboardWindow(); keyboardWindow != nullptr && keyboardWindow != c.getTopLevelComponent())
        {
            auto bounds = keyboardWindow->getScreenBounds().expanded (40);

            if (bounds.contains (at))
            {
                const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
                const int y = at.y > area.getCentreY() ? area.getY() + 40 : area.getBottom() - keyboardWindow->getHeight() - 40;
                keyboardWindow->setTopLeftPosition (area.getX() + 20, y);
                velktest::pumpUntil ([&] { return !keyboardWindow->getScreenBounds().expanded (40).contains (at); }, 3000);
            }
        }

        EXPECT_EQ (velktest::clickOnShown (c), "");
    }

    void press (std::initializer_list<int> keys)
    {
        auto* keyboard = console->getKeyboard();
        ASSERT_NE (keyboard, nullptr);

        // A later window may lie over it: the user brings it up first.
        console->getKeyboardWindow()->toFront (false);

        for (int k : keys)
            touch (keyboard->getKey (k));

        velktest::syncMessages();
    }

    nativeUI::Strip& firstStrip()
    {
        for (auto& strip : console->getSurface().getStrips())
            if (strip->getStripId() == 0)
                return *strip;

        throw std::runtime_error ("CH 01 is not on the layer");
    }

    juce::String name() const { return console->model().strips[0].name; }

    std::unique_ptr<NativeApp::Window> window;
    nativeUI::Console* console = nullptr;
};
} // namespace

TEST_F (RenameShow, aRecalledNameIsWhatTheSavedFileAndTheScreenHoldAfterATextFieldIsTouched)
{
    // CH 01's name, then KEYBOARD: the keyboard renames the strip.
    touch (firstStrip().name);
    ASSERT_TRUE (velktest::pumpUntil ([this] { return firstStrip().name.isBeingEdited(); }, 5000)) << "the name did not open for editing";
    touch (console->consoleButton (nativeUI::Console::keyboardButton));
    ASSERT_TRUE (velktest::pumpUntil ([this] { return console->getKeyboard() != nullptr && console->getKeyboard()->isRenaming(); }, 10000))
        << "KEYBOARD opened no rename keyboard";

    press ({keySelectAll, keyShift, keyH, keyH, keyEnter});
    ASSERT_TRUE (velktest::pumpUntil ([this] { return name() == "HH"; }, 5000)) << name();

    // SHOW, STORE NEW SCENE.
    touch (console->consoleButton (nativeUI::Console::showButton));
    ASSERT_TRUE (
        velktest::pumpUntil ([this] { return console->getPageWindow() != nullptr && console->getPageWindow()->isShowing(); }, 10000));
    auto* store = buttonIn (*console->getPageWindow(), "STORE NEW SCENE");
    ASSERT_NE (store, nullptr);
    touch (*store);
    ASSERT_TRUE (velktest::pumpUntil ([this] { return console->model().sceneBank.size() == 1; }, 10000)) << "no scene was stored";
    velktest::syncMessages(); // the page is built again
    ASSERT_TRUE (velktest::pumpUntil (
        [this] { return console->getPageWindow() != nullptr && buttonIn (*console->getPageWindow(), "RECALL SELECTED SCENE") != nullptr; },
        10000));

    // Renamed again on the keyboard, which still renames CH 01.
    ASSERT_TRUE (console->getKeyboard()->isRenaming());
    press ({keySelectAll, keyH, keyA, keyT});
    ASSERT_EQ (console->getKeyboard()->getRenameField().getText(), "HAT");
    press ({keyEnter});
    ASSERT_TRUE (velktest::pumpUntil ([this] { return name() == "HAT"; }, 5000)) << name();

    // RECALL SELECTED SCENE, YES.
    auto* recall = buttonIn (*console->getPageWindow(), "RECALL SELECTED SCENE");
    ASSERT_NE (recall, nullptr);
    touch (*recall);
    juce::TextButton* yes = nullptr;
    ASSERT_TRUE (velktest::pumpUntil (
        [&]
        {
            auto* box = onDesktop<juce::AlertWindow> ([] (juce::AlertWindow& w) { return w.getName() == "Recall scene"; });
            yes = box != nullptr ? buttonIn (*box, "YES") : nullptr;
            return yes != nullptr;
        },
        10000))
        << "the recall asked nothing";
    touch (*yes);
    ASSERT_TRUE (velktest::pumpUntil ([this] { return name() == "HH" && !console->model().rackBusy; }, 20000)) << name();

    // The keyboard follows the recall.
    velktest::pumpUntil ([this] { return console->getKeyboard()->getRenameField().getText() == "HH"; }, 5000);
    EXPECT_EQ (console->getKeyboard()->getRenameField().getText(), "HH");

    // SHOW again (the recall closed the page), SAVE FILE, then the dialog's
    // file name is touched: the keys type there now.
    touch (console->consoleButton (nativeUI::Console::showButton));
    ASSERT_TRUE (
        velktest::pumpUntil ([this] { return console->getPageWindow() != nullptr && console->getPageWindow()->isShowing(); }, 10000));
    auto* save = buttonIn (*console->getPageWindow(), "SAVE FILE");
    ASSERT_NE (save, nullptr);
    touch (*save);
    juce::FileChooserDialogBox* box = nullptr;
    ASSERT_TRUE (velktest::pumpUntil (
        [&]
        {
            box = onDesktop<juce::FileChooserDialogBox> ([] (auto&) { return true; });
            return box != nullptr;
        },
        10000))
        << "SAVE FILE opened no save dialog";
    velktest::pumpUntil (
        [&] { return velktest::findIn<juce::TextEditor> (*box, [] (juce::TextEditor& e) { return e.isShowing(); }) != nullptr; }, 5000);
    auto* fileName = velktest::findIn<juce::TextEditor> (*box, [] (juce::TextEditor& e) { return e.isShowing(); });
    ASSERT_NE (fileName, nullptr);
    EXPECT_EQ (fileName->getText(), "VELK Native.korvannative");
    touch (*fileName);
    ASSERT_TRUE (
        velktest::pumpUntil ([&] { return console->getKeyboard() != nullptr && console->getKeyboard()->getTarget() == fileName; }, 5000))
        << "the keyboard did not follow the touched field";
    velktest::syncMessages();
    EXPECT_EQ (name(), "HH") << "touching a field wrote an old rename back";

    auto* saveButton = buttonIn (*box, "Save");
    ASSERT_NE (saveButton, nullptr);
    touch (*saveButton);
    const auto file = velktest::testHome().getChildFile ("Documents").getChildFile ("VELK Native.korvannative");
    ASSERT_TRUE (velktest::pumpUntil ([&] { return file.existsAsFile() && SessionJson::readFile (file).isObject(); }, 10000))
        << "nothing was saved";

    const auto saved = SessionJson::readFile (file);
    EXPECT_EQ (saved["channels"][0]["name"].toString(), "HH");
    EXPECT_EQ (saved["sceneBank"][0]["data"]["channels"][0]["name"].toString(), "HH");
    EXPECT_EQ (name(), "HH");
    EXPECT_EQ (firstStrip().name.getText(), "HH") << "the screen";
}
