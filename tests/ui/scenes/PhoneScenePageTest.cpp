// Scene actions sent over HTTP as the phone and the second console send
// them (the same peer action path), with SHOW's scene bank page open and
// closed: the open page follows each action at the console's next tick (its
// buttons, their captions and what each selects), and a closed page stays
// closed.

#include "ComponentSearch.h"
#include "RemoteConsoleFixture.h"
#include "TestSupport.h"

#include "session/SceneBankActions.h"
#include "session/SessionCapture.h"
#include "ui/pages/RoutingDialog.h"
#include "ui/scenes/SceneBankPage.h"

#include <gtest/gtest.h>

namespace
{
class PhoneScenes : public velktest::RemoteConsoleTest
{
protected:
    void SetUp() override
    {
        RemoteConsoleTest::SetUp();
        ASSERT_TRUE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty())
            << "needs the test display (run through the test script)";
        m.sceneStorage = true;
    }

    // The served state, at least one tick later, up to the next full state.
    juce::var nextFullState()
    {
        do
            tick();
        while (console.remoteTickState().counter % 12 != 0);

        return json ("/api/state");
    }

    // One scene action with the scene's token as the last full state served
    // it, run by the tick; answers its message.
    juce::String act (const juce::String& op, int scene, const juce::String& name)
    {
        const auto state = nextFullState();
        const auto request = "r" + juce::String (++requests);
        juce::String command = R"({"type":"nativeAction","confirmed":true,"request":")" + request + R"(","op":")" + op + "\"";

        if (scene >= 0)
            command << ",\"scene\":" << scene << ",\"expected\":\"" << state["scenes"][scene]["token"].toString() << "\"";

        if (name.isNotEmpty())
            command << ",\"name\":\"" << name << "\"";

        EXPECT_EQ (post (command + "}"), 202) << command;
        tick();

        for (const auto& r : console.getActionResults())
            if (r["request"].toString() == request)
                return r["message"].toString();

        return "no answer";
    }

    nativeUI::SceneBankPage* shownPage()
    {
        auto* window = console.getPageWindow();
        return window != nullptr && window->isVisible() ? dynamic_cast<nativeUI::SceneBankPage*> (window->getContentComponent()) : nullptr;
    }

    // The scene buttons of the page shown, by their captions ("(selected)" when lit).
    juce::String sceneButtons()
    {
        juce::StringArray texts;

        if (auto* page = shownPage())
            for (auto& row : page->left.getRows())
                if (auto* b = dynamic_cast<juce::TextButton*> (row.get()))
                    texts.add (b->getButtonText() + (b->getToggleState() ? " (selected)" : ""));

        return texts.joinIntoString (" | ");
    }

    juce::String selectedRow()
    {
        auto* page = shownPage();
        return page != nullptr ? dynamic_cast<juce::Label&> (*page->left.getRows().front()).getText() : juce::String ("(no page)");
    }

    int requests = 0;
};
} // namespace

TEST_F (PhoneScenes, theOpenScenePageFollowsNewRenameAndDeleteAndAClosedOneStaysClosed)
{
    const juce::String saved = "Scene PC 1 tersimpan";
    console.consoleButton (nativeUI::Console::showButton).triggerClick();
    ASSERT_TRUE (velktest::pumpUntil ([this] { return shownPage() != nullptr; }, 5000));
    ASSERT_EQ (sceneButtons(), "");

    const struct
    {
        const char* what;
        const char* op;
        int scene;
        const char* name;
        const char* buttons;
        const char* selected;
    } steps[] = {
        {"a new scene", "sceneNew", -1, "Intro", "01 / Intro  [ACTIVE] (selected)", "Intro"},
        {"another", "sceneNew", -1, "Verse", "01 / Intro | 02 / Verse  [ACTIVE] (selected)", "Verse"},
        {"a third", "sceneNew", -1, "Outro", "01 / Intro | 02 / Verse | 03 / Outro  [ACTIVE] (selected)", "Outro"},
        {"the first renamed", "sceneRename", 0, "Opener", "01 / Opener | 02 / Verse | 03 / Outro  [ACTIVE] (selected)", "Outro"},
        {"the selected one renamed", "sceneRename", 2, "Encore", "01 / Opener | 02 / Verse | 03 / Encore  [ACTIVE] (selected)", "Encore"},
        {"the first deleted", "sceneDelete", 0, "", "01 / Verse | 02 / Encore  [ACTIVE]", "SELECT A SCENE"},
    };

    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.what);
        ASSERT_EQ (act (s.op, s.scene, s.name), saved);
        EXPECT_EQ (sceneButtons(), juce::String (s.buttons));
        EXPECT_EQ (selectedRow(), "SELECTED SCENE / " + juce::String (s.selected));
    }

    // Each button selects the scene it names now.
    auto* page = shownPage();
    ASSERT_NE (page, nullptr);
    auto* last = dynamic_cast<juce::TextButton*> (page->left.getRows().back().get());
    ASSERT_NE (last, nullptr);
    last->triggerClick();
    velktest::pump (80);
    EXPECT_EQ (m.selectedScene, 1);
    EXPECT_TRUE (velktest::pumpUntil ([this] { return selectedRow() == "SELECTED SCENE / Encore"; }, 2000)) << selectedRow();

    // Closed by the user: the phone's actions leave it closed.
    console.getPageWindow()->closeButtonPressed();
    ASSERT_EQ (shownPage(), nullptr);

    for (const auto& [op, scene, name] :
         {std::tuple<const char*, int, const char*>{"sceneNew", -1, "Coda"}, {"sceneRename", 0, "First"}, {"sceneDelete", 1, ""}})
    {
        SCOPED_TRACE (op);
        ASSERT_EQ (act (op, scene, name), saved);
        velktest::pump (80);
        EXPECT_FALSE (console.getPageWindow()->isVisible()) << "the action opened the page";
    }

    EXPECT_EQ (SceneBankActions::sceneName (console, 0), "First");
    EXPECT_EQ (m.sceneBank.size(), 2);
}

// SHOW, a scene selected, RENAME SELECTED SCENE; then the phone deletes or
// changes a scene. The box of the scene deleted or changed goes at once (its
// SAVE could rename nothing any more), and says so when a new name had been
// typed, naming it; a box whose scene is still there stays, and its SAVE
// renames it.
TEST_F (PhoneScenes, aRenameBoxWhoseSceneGoesElsewhereClosesSayingSoWhenANameWasTyped)
{
    const juce::String saved = "Scene PC 1 tersimpan";
    const struct
    {
        const char* what;
        const char* op;
        int scene;
        const char* name;
        const char* typed; // null: nothing typed
        bool closes;
        const char* said; // "" for no box
    } cases[] = {
        {"its scene deleted, a name typed", "sceneDelete", 1, "", "Bridge", true,
         "Scene \"Verse\" dihapus di perangkat lain. Nama \"Bridge\" tidak disimpan."},
        {"its scene deleted, nothing typed", "sceneDelete", 1, "", nullptr, true, ""},
        {"its scene renamed, a name typed", "sceneRename", 1, "Chorus", "Bridge", true,
         "Scene \"Verse\" diubah di perangkat lain. Nama \"Bridge\" tidak disimpan."},
        {"a scene before it deleted, a name typed", "sceneDelete", 0, "", "Bridge", true,
         "Scene \"Verse\" diubah di perangkat lain. Nama \"Bridge\" tidak disimpan."},
        {"another scene deleted, a name typed", "sceneDelete", 2, "", "Bridge", false, ""},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        m.sceneBank.clear();

        for (auto* name : {"Intro", "Verse", "Outro"})
            m.sceneBank.add (SessionCapture::makeObject ({{"name", name}, {"data", SessionCapture::captureSession (console, false)}}));

        m.selectedScene = 1;
        console.showSceneBank();
        ASSERT_TRUE (velktest::pumpUntil ([this] { return shownPage() != nullptr; }, 5000));
        console.renameScene (1);

        juce::AlertWindow* box = nullptr;
        ASSERT_TRUE (velktest::pumpUntil (
            [&]
            {
                auto& desktop = juce::Desktop::getInstance();

                for (int i = 0; i < desktop.getNumComponents(); ++i)
                    if (auto* w = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)); w != nullptr && w->getName() == "Rename scene" && w->isShowing())
                        box = w;

                return box != nullptr;
            },
            5000))
            << "no rename box";
        const juce::Component::SafePointer<juce::AlertWindow> safe (box);
        auto* field = box->getTextEditor ("name");
        ASSERT_NE (field, nullptr);
        ASSERT_EQ (field->getText(), "Verse");

        if (c.typed != nullptr)
            field->setText (c.typed);

        dialogs.requests.clear();
        ASSERT_EQ (act (c.op, c.scene, c.name), saved);

        if (c.closes)
        {
            EXPECT_TRUE (velktest::pumpUntil ([&] { return safe == nullptr || !safe->isShowing(); }, 5000)) << "the box stayed";
            velktest::pump (100);
            juce::StringArray said;

            for (auto& r : dialogs.requests)
                said.add (r.title + ": " + r.message);

            EXPECT_EQ (said.joinIntoString (" | "), juce::String (c.said).isEmpty() ? juce::String() : "Rename scene: " + juce::String (c.said));

            for (auto& scene : m.sceneBank)
                EXPECT_NE (scene["name"].toString(), "Bridge");
        }
        else
        {
            velktest::pump (500);
            ASSERT_TRUE (safe != nullptr && safe->isShowing()) << "the box of a scene still there went";
            EXPECT_TRUE (dialogs.requests.empty());
            auto* saveButton = velktest::findIn<juce::TextButton> (*box, [] (juce::TextButton& b) { return b.getButtonText() == "SAVE"; });
            ASSERT_NE (saveButton, nullptr);
            saveButton->triggerClick();
            EXPECT_TRUE (velktest::pumpUntil ([this] { return SceneBankActions::sceneName (console, 1) == "Bridge"; }, 5000))
                << SceneBankActions::sceneName (console, 1);
        }

        if (safe != nullptr)
            safe->exitModalState (0);

        velktest::pump (100);
    }
}
