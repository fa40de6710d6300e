// Scene actions sent over HTTP as the phone and the second console send
// them (the same peer action path), with SHOW's scene bank page open and
// closed: the open page follows each action at the console's next tick (its
// buttons, their captions and what each selects), and a closed page stays
// closed.

#include "RemoteConsoleFixture.h"
#include "TestSupport.h"

#include "session/SceneBankActions.h"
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
