// Every writer of scenes, "scenes.json", "last-saved-session.json" and session
// files refuses a mix that the session check refuses: it writes nothing,
// keeps the bank as it was and says the check's message. A scene written
// anyway would make the next start refuse the whole bank and the resume.

#include "SessionTestSupport.h"

#include "engine/DataFolder.h"
#include "session/SceneBankActions.h"
#include "session/SessionCapture.h"
#include "session/SessionFileActions.h"

#include <functional>

namespace
{
class StoreCheck : public ::testing::Test
{
public:
    void SetUp() override
    {
        getDataFolder().deleteRecursively();
        console = sessiontest::makeConsole();
    }

    nativeUI::MixerModel& model() { return console->model(); }

    // Two stored scenes, on disk as in memory, the second one active.
    void storeTwoScenes()
    {
        model().tempo = 90.0;
        SceneBankActions::storeNewScene (*console);
        model().tempo = 100.0;
        SceneBankActions::storeNewScene (*console);
        ASSERT_TRUE (velktest::pumpUntil (
            [] { return SessionJson::readFile (SceneBankActions::sceneBankFile())["sceneBank"].size() == 2; }, 2000));
        ASSERT_EQ (model().activeScene, 1);
    }

    juce::var peerAction (const juce::String& json)
    {
        const auto request = "r" + juce::String (++requests);
        auto command = juce::JSON::parse (json);
        command.getDynamicObject()->setProperty ("type", "nativeAction");
        command.getDynamicObject()->setProperty ("request", request);
        console->runPeerAction (command);

        for (const auto& r : console->getActionResults())
            if (r["request"].toString() == request)
                return r;

        return {};
    }

    sessiontest::DialogRecorder dialogs;
    std::unique_ptr<nativeUI::Console> console;
    int requests = 0;
};
} // namespace

TEST_F (StoreCheck, EveryWriterRefusesAMixTheCheckRefusesAndWritesNothing)
{
    const auto sessionFile = velktest::testHome().getChildFile ("Show.korvannative");

    // Each writer as the user reaches it; answers the message it showed.
    struct Writer
    {
        const char* name;
        std::function<juce::String (StoreCheck&)> write;
    };

    const Writer writers[] = {
        {"close dialog SAVE",
         [] (StoreCheck& t)
         {
             SceneBankActions::saveActiveSceneAndQuit (*t.console);
             return t.dialogs.lastMessage();
         }},
        {"STORE NEW SCENE",
         [] (StoreCheck& t)
         {
             SceneBankActions::storeNewScene (*t.console);
             return t.dialogs.lastMessage();
         }},
        {"STORE TO SELECTED SCENE",
         [] (StoreCheck& t)
         {
             t.model().selectedScene = 0;
             SceneBankActions::storeToSelectedScene (*t.console);
             EXPECT_EQ (t.dialogs.requests.back().title, "Store scene");
             t.dialogs.answer (1);
             return t.dialogs.lastMessage();
         }},
        {"SAVE FILE",
         [&sessionFile] (StoreCheck& t)
         {
             EXPECT_FALSE (SessionFileActions::saveSessionTo (*t.console, sessionFile));
             return t.dialogs.lastMessage();
         }},
        {"phone sceneNew",
         [] (StoreCheck& t)
         {
             const auto answer = t.peerAction (R"({"op":"sceneNew","confirmed":true,"name":"Late"})");
             EXPECT_FALSE ((bool)answer["ok"]);
             return answer["message"].toString();
         }},
        {"phone sceneStore",
         [] (StoreCheck& t)
         {
             const auto answer = t.peerAction (R"({"op":"sceneStore","confirmed":true,"scene":1,"expected":")" +
                                               t.console->sceneToken (1) + "\"}");
             EXPECT_FALSE ((bool)answer["ok"]);
             return answer["message"].toString();
         }},
    };

    storeTwoScenes();
    const auto bankText = SceneBankActions::sceneBankFile().loadFileAsString();
    const auto lastText = SessionFileActions::lastSavedSessionFile().loadFileAsString();
    const auto bank = model().sceneBank;
    const auto title = model().mixTitle;

    // Both phones sides on one output: the check refuses it in any file.
    model().phonesLeft = model().phonesRight = 12;
    model().tempo = 140.0;

    for (const auto& writer : writers)
    {
        SCOPED_TRACE (writer.name);
        EXPECT_EQ (writer.write (*this), "Patch headphone tidak valid.");
        velktest::pump (50);

        EXPECT_EQ (dialogs.quits, 0);
        EXPECT_TRUE (model().sceneBank == bank) << "the same entries, holding the same documents";
        EXPECT_EQ (model().activeScene, 1);
        EXPECT_EQ (model().mixTitle, title);
        EXPECT_TRUE (SceneBankActions::sceneBankFile().loadFileAsString() == bankText) << "scenes.json unchanged";
        EXPECT_TRUE (SessionFileActions::lastSavedSessionFile().loadFileAsString() == lastText) << "last-saved-session.json unchanged";
        EXPECT_FALSE (sessionFile.exists());
    }

    // With the phones apart again the same close dialog SAVE writes and quits.
    model().phonesRight = 13;
    SceneBankActions::saveActiveSceneAndQuit (*console);
    EXPECT_EQ (dialogs.quits, 1);
    EXPECT_EQ ((double)SessionJson::readFile (SceneBankActions::sceneBankFile())["sceneBank"][1]["data"]["bpm"], 140.0);
}

// The refused close dialog SAVE leaves the program open; CLOSE WITHOUT SAVE
// still quits without writing.
TEST_F (StoreCheck, ARefusedCloseSaveKeepsTheProgramOpenAndCloseWithoutSaveStillQuits)
{
    storeTwoScenes();
    const auto bankText = SceneBankActions::sceneBankFile().loadFileAsString();
    model().phonesLeft = model().phonesRight = 47;

    console->requestClose();
    ASSERT_FALSE (dialogs.pending.empty());
    ASSERT_EQ (dialogs.requests.back().title, "Close VELK Native");
    dialogs.answer (1);
    velktest::pump (50);
    EXPECT_EQ (dialogs.lastMessage(), "Patch headphone tidak valid.");
    EXPECT_EQ (dialogs.quits, 0);

    console->requestClose();
    ASSERT_FALSE (dialogs.pending.empty());
    ASSERT_EQ (dialogs.requests.back().title, "Close VELK Native");
    dialogs.answer (2);
    velktest::pump (50);
    EXPECT_EQ (dialogs.quits, 1);
    EXPECT_TRUE (SceneBankActions::sceneBankFile().loadFileAsString() == bankText) << "scenes.json unchanged";
}
