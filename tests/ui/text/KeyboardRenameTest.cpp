// DCA RENAME with the on-screen keyboard as a touch-only user meets it: real
// clicks on the console, its page window and the keys, with the keyboard
// closed, typing into a field, or renaming a strip when RENAME is touched.

#include "ConsoleTestWindow.h"
#include "DesktopTools.h"
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "ui/console/ConsoleSurface.h"
#include "ui/console/Strip.h"
#include "ui/pages/RoutingDialog.h"
#include "ui/text/NativeKeyboard.h"
#include "ui/widgets/DcaStrip.h"
#include "ui/widgets/LayerBank.h"

#include <gtest/gtest.h>

namespace
{
using nativeUI::Console;

// How the keyboard stands when DCA RENAME is touched.
enum class KeyboardBeforeRename
{
    closed,
    typingIntoAField,
    renamingAStrip
};

// The on-screen keyboard's key of a lower-case letter, and its edit keys.
int letterKey (juce::juce_wchar c)
{
    return juce::String ("1234567890qwertyuiopasdfghjkl-zxcvbnm._/").indexOfChar (c);
}

constexpr int selectAllKey = 43, enterKey = 47;

class KeyboardRenames : public velktest::ClockedConsoleTest
{
protected:
    void SetUp() override
    {
        ClockedConsoleTest::SetUp();
        ASSERT_TRUE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty())
            << "needs the test display (run through the test script)";

        main = std::make_unique<velktest::ConsoleTestWindow> (console, "VELK KORVAN");
        main->setContentComponentSize (1440, 850);
        main->setCentrePosition (screen().getCentre());
        main->setVisible (true);
        ASSERT_TRUE (velktest::placedOnDisplay (*main));
    }

    void TearDown() override
    {
        while (auto* modal = juce::ModalComponentManager::getInstance()->getModalComponent (0))
            modal->exitModalState (0);

        velktest::pump (100);
        main.reset();
    }

    static juce::Rectangle<int> screen() { return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea; }

    static void clickOn (juce::Component& c) { ASSERT_EQ (velktest::clickOnShown (c), "") << c.getName(); }

    bool keyboardShowing() const { return console.getKeyboardWindow() != nullptr && console.getKeyboardWindow()->isShowing(); }

    void showLayer (int layer)
    {
        ASSERT_NO_FATAL_FAILURE (touch (console.consoleButton (Console::firstLayerButton + layer)));
        velktest::pump (100);
    }

    // The keyboard and the page window, where they stand over what is
    // touched next, go to a corner of the screen, as a user drags them off.
    void clearFor (juce::Component& touched)
    {
        const auto area = touched.getScreenBounds().expanded (8);

        for (auto* window : {(juce::Component*)console.getKeyboardWindow(), (juce::Component*)console.getPageWindow()})
        {
            if (window == nullptr || !window->isShowing())
                continue;

            const auto frame = velktest::frameBounds (velktest::windowIdOf (*window));

            if (!frame.intersects (area))
                continue;

            const auto size = frame.withZeroOrigin();
            const auto s = screen();

            for (auto corner : {s.getTopLeft(), s.getTopRight() - juce::Point<int> (size.getWidth(), 0),
                                s.getBottomLeft() - juce::Point<int> (0, size.getHeight()), s.getBottomRight() - size.getBottomRight()})
            {
                if (size.withPosition (corner).intersects (area))
                    continue;

                window->setTopLeftPosition (corner + (window->getScreenPosition() - frame.getPosition()));
                ASSERT_TRUE (velktest::placedOnDisplay (*window)) << window->getName() << " never reached its corner";
                break;
            }
        }
    }

    void touch (juce::Component& c)
    {
        ASSERT_NO_FATAL_FAILURE (clearFor (c));
        ASSERT_NO_FATAL_FAILURE (clickOn (c));
    }

    // A page holding one text field in the page window; the field touched,
    // then the page's KEYBOARD: the keyboard types into the field.
    juce::TextEditor* keyboardTypingIntoAField()
    {
        auto* page = new juce::Component();
        page->setSize (400, 120);
        auto* field = new juce::TextEditor();
        field->setBounds (10, 40, 300, 30);
        page->addAndMakeVisible (field);
        console.presentRouting (page, "FIELD");
        auto* pageWindow = console.getPageWindow();

        if (!velktest::pumpUntil ([pageWindow] { return pageWindow->isShowing(); }, 5000) || !velktest::placedOnDisplay (*pageWindow))
        {
            ADD_FAILURE() << "the page window never stood on the display";
            return nullptr;
        }

        clickOn (*field);
        EXPECT_TRUE (velktest::pumpUntil ([field] { return field->hasKeyboardFocus (false); }, 5000)) << "the field took no touch";
        clickOn (pageWindow->getKeyboardButton());
        const bool typing = velktest::pumpUntil (
            [this, field]
            {
                auto* keyboard = console.getKeyboard();
                return keyboardShowing() && keyboard != nullptr && !keyboard->isRenaming() && keyboard->getTarget() == field;
            },
            5000);
        EXPECT_TRUE (typing) << "the keyboard never typed into the field";
        return typing ? field : nullptr;
    }

    // CH 01's name touched on the first layer, then the console's KEYBOARD:
    // the keyboard renames CH 01.
    void keyboardRenamingAStrip()
    {
        ASSERT_NO_FATAL_FAILURE (showLayer (0));
        juce::Label* name = nullptr;

        for (auto& strip : console.getSurface().getStrips())
            if (strip->getStripId() == 0)
                name = &strip->name;

        ASSERT_NE (name, nullptr);
        ASSERT_NO_FATAL_FAILURE (touch (*name));
        ASSERT_TRUE (velktest::pumpUntil ([name] { return name->isBeingEdited(); }, 5000)) << "CH 01's name took no touch";
        ASSERT_NO_FATAL_FAILURE (touch (console.consoleButton (Console::keyboardButton)));
        ASSERT_TRUE (velktest::pumpUntil (
            [this]
            {
                auto* keyboard = console.getKeyboard();
                return keyboardShowing() && keyboard != nullptr && keyboard->isRenaming() &&
                       keyboard->getRenameField().getText() == "CH 01";
            },
            5000))
            << "the keyboard never renamed CH 01";
    }

    // Touches on the keys: the whole text selected, a word, ENTER; the first
    // once the keyboard stands on top there, the rest straight on.
    void typeOnKeys (const juce::String& word)
    {
        auto* keyboard = console.getKeyboard();
        ASSERT_NE (keyboard, nullptr);
        ASSERT_NO_FATAL_FAILURE (clickOn (keyboard->getKey (selectAllKey)));

        for (auto c : word + "\n")
        {
            auto& key = keyboard->getKey (c == '\n' ? enterKey : letterKey (c));
            ASSERT_TRUE (velktest::clickAt (key.getScreenBounds().getCentre())) << key.getButtonText();
        }
    }

    std::unique_ptr<velktest::ConsoleTestWindow> main;
};
} // namespace

TEST_F (KeyboardRenames, dcaRenameTypesIntoTheDcasNameWhetherTheKeyboardWasClosedTypingOrRenamingAStrip)
{
    const struct
    {
        const char* what;
        KeyboardBeforeRename before;
        int dca;
        const char* typed;
    } cases[] = {
        {"the keyboard closed", KeyboardBeforeRename::closed, 1, "sax"},
        {"the keyboard typing into a field", KeyboardBeforeRename::typingIntoAField, 2, "vox"},
        {"the keyboard renaming a strip", KeyboardBeforeRename::renamingAStrip, 3, "pad"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        // The last case's windows closed, as a user closes them.
        if (auto* keys = console.getKeyboardWindow())
            keys->setVisible (false);

        if (auto* page = console.getPageWindow())
            page->setVisible (false);

        juce::TextEditor* field = nullptr;

        if (c.before == KeyboardBeforeRename::typingIntoAField)
        {
            ASSERT_NE (field = keyboardTypingIntoAField(), nullptr);
        }
        else if (c.before == KeyboardBeforeRename::renamingAStrip)
        {
            ASSERT_NO_FATAL_FAILURE (keyboardRenamingAStrip());
        }

        ASSERT_NO_FATAL_FAILURE (showLayer (nativeUI::Layers::linkDca));
        ASSERT_GT (console.getDcaStrips().size(), (size_t)c.dca);
        auto& strip = *console.getDcaStrips()[(size_t)c.dca];
        const auto oldName = m.dcas[(size_t)c.dca].name;
        ASSERT_NO_FATAL_FAILURE (touch (strip.rename));

        if (c.before == KeyboardBeforeRename::closed)
        {
            ASSERT_TRUE (velktest::pumpUntil ([&strip] { return strip.name.isBeingEdited(); }, 5000)) << "RENAME opened no editor";
            ASSERT_NO_FATAL_FAILURE (touch (console.consoleButton (Console::keyboardButton)));
        }

        // The keyboard renames the DCA, showing its name.
        ASSERT_TRUE (velktest::pumpUntil (
            [&]
            {
                auto* keyboard = console.getKeyboard();
                return keyboardShowing() && keyboard != nullptr && keyboard->isRenaming() &&
                       keyboard->getRenameField().getText() == oldName;
            },
            5000))
            << "the keyboard never turned to " << oldName;
        EXPECT_EQ (console.getKeyboardWindow()->getName(), "VELK KEYBOARD / " + oldName);
        EXPECT_EQ (console.keyboard.getRenameDca(), c.dca);

        ASSERT_NO_FATAL_FAILURE (clearFor (strip));
        ASSERT_NO_FATAL_FAILURE (typeOnKeys (c.typed));
        EXPECT_TRUE (velktest::pumpUntil ([&] { return m.dcas[(size_t)c.dca].name == c.typed; }, 5000))
            << "the DCA is named " << m.dcas[(size_t)c.dca].name;

        // Nothing hands the old name back later (an editor left open on the
        // label), and the keys typed nowhere else.
        velktest::pump (500);
        EXPECT_FALSE (strip.name.isBeingEdited());
        EXPECT_EQ (m.dcas[(size_t)c.dca].name, c.typed);
        EXPECT_EQ (strip.name.getText(), c.typed);
        EXPECT_EQ (console.getSelectedLabel().getText(), "SELECTED\n" + juce::String (c.typed));
        EXPECT_EQ (m.strips[0].name, "CH 01");

        if (field != nullptr)
        {
            EXPECT_EQ (field->getText(), "") << "the field took keys";
        }
    }
}
