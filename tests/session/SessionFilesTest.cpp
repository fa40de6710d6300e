// Session files: the extension gate, the read limit at its exact boundary,
// save and recall through the functions the file chooser calls, and
// "last-saved-session.json".

#include "SessionTestSupport.h"

#include "session/SceneBankActions.h"
#include "session/SessionCapture.h"
#include "session/SessionFileActions.h"

namespace
{
// Each test gets its own console and recorder. The recorder is a member constructed before SetUp
// makes the console and destroyed after it, so a box opened at either end of the console's life is
// still caught.
class SessionFiles : public ::testing::Test
{
protected:
    void SetUp() override { console = sessiontest::makeConsole(); }

    // Reads the button's text rather than the model, so a test can check that a new title has
    // reached the screen as well as mixTitle.
    juce::String title() { return console->consoleButton (nativeUI::Console::titleButton).getButtonText(); }

    sessiontest::DialogRecorder dialogs;
    std::unique_ptr<nativeUI::Console> console;
};
} // namespace

TEST_F (SessionFiles, OnlyTheExactExtensionIsSaved)
{
    const auto folder = velktest::testHome();

    // Four near misses: a foreign extension, the right one in capitals, the right one not at the
    // end, and none. The comparison is therefore case-sensitive and looks at the end of the name
    // only.
    for (const auto* name : {"show.json", "show.KORVANNATIVE", "show.korvannative.bak", "show"})
    {
        SCOPED_TRACE (name);
        const auto file = folder.getChildFile (name);
        EXPECT_FALSE (SessionFileActions::saveSessionTo (*console, file));
        EXPECT_EQ (dialogs.lastMessage(), "Gunakan ekstensi .korvannative agar tidak menimpa file scene Web.");
        EXPECT_FALSE (file.exists());
    }

    // A refused save must not be remembered as the last session either.
    EXPECT_FALSE (SessionFileActions::lastSavedSessionFile().exists());
}

TEST_F (SessionFiles, SavingWritesTheDocumentWithTheBankAndTakesTheFileNameAsTitle)
{
    auto& m = console->model();
    // One stored scene and two raised safes give the bank keys values that differ from a fresh
    // console's.
    SceneBankActions::storeNewScene (*console);
    m.recallSafe[3] = true;
    m.outputSafe = true;

    const auto file = velktest::testHome().getChildFile ("Konser Malam.korvannative");
    ASSERT_TRUE (SessionFileActions::saveSessionTo (*console, file));

    const auto saved = SessionJson::readFile (file);
    const auto& names = saved.getDynamicObject()->getProperties();
    // The properties keep the order in which they were added, so the indices pin the key order
    // too: 15 keys, then plugins at 15, then the three bank keys at 16 to 18, which makes 19.
    ASSERT_EQ (names.size(), 19);
    EXPECT_EQ (names.getName (15).toString(), "plugins");
    EXPECT_EQ (names.getName (16).toString(), "sceneBank");
    EXPECT_EQ (names.getName (17).toString(), "recallSafe");
    EXPECT_EQ (names.getName (18).toString(), "outputSafe");
    EXPECT_EQ (saved["sceneBank"].size(), 1);
    EXPECT_TRUE ((bool)saved["recallSafe"][3]);

    // The title is the file name without its extension, and both the model and the button have to
    // follow it.
    EXPECT_EQ (m.mixTitle, "Konser Malam");
    EXPECT_EQ (title(), "Konser Malam");
    // The remembered file wraps the document: the title stands beside "data", and the bank lies
    // inside "data".
    const auto last = SessionJson::readFile (SessionFileActions::lastSavedSessionFile());
    EXPECT_EQ (last["title"].toString(), "Konser Malam");
    EXPECT_EQ (last["data"]["sceneBank"].size(), 1);
}

TEST_F (SessionFiles, AFailedSaveKeepsThePreviousFile)
{
    const auto file = velktest::testHome().getChildFile ("show.korvannative");
    // The name passes the extension gate, so the save gets as far as writing and fails there.
    ASSERT_TRUE (file.createDirectory()); // a folder in the file's place

    EXPECT_FALSE (SessionFileActions::saveSessionTo (*console, file));
    EXPECT_EQ (dialogs.lastMessage(), "Gagal menyimpan file; session sebelumnya tidak diganti.");
    EXPECT_TRUE (file.isDirectory());
    // The title changes only after a successful write, so the console keeps the one it started
    // with.
    EXPECT_EQ (console->model().mixTitle, "UNSTORED MIX");
}

TEST_F (SessionFiles, WithSceneStorageOffFilesStillWorkButNothingIsRemembered)
{
    // makeConsole switches storage on, so it has to be switched off before the first save.
    console->model().sceneStorage = false;
    const auto file = velktest::testHome().getChildFile ("show.korvannative");
    ASSERT_TRUE (SessionFileActions::saveSessionTo (*console, file));
    EXPECT_FALSE (SessionFileActions::lastSavedSessionFile().exists());

    SessionFileActions::loadSessionFrom (*console, file);
    dialogs.answer (1);
    // The confirmed load finishes through the message loop. Checking before rackBusy falls would
    // miss files written at the end of the load.
    ASSERT_TRUE (velktest::pumpUntil ([this] { return !console->model().rackBusy; }, 20000));
    EXPECT_FALSE (SessionFileActions::lastSavedSessionFile().exists());
    EXPECT_FALSE (SceneBankActions::sceneBankFile().exists());
}

// Files larger than 128 MiB are refused unread; exactly 128 MiB is read.
TEST_F (SessionFiles, TheReadLimitIsExactly128MiB)
{
    const auto file = velktest::testHome().getChildFile ("big.korvannative");
    // Whitespace after a JSON value is legal, so padding with spaces changes the size but not the
    // parsed result.
    const juce::String head = "{\"format\": \"VELK-KORVAN-NATIVE\"}";

    // The stream appends, so a leftover file would spoil the sizes computed below.
    file.deleteFile();

    // The file grows to each size in place: written once, then one byte more.
    // Spaces go out in large blocks (writeRepeatedByte writes them one call each).
    for (const juce::int64 size : {SessionJson::maxSessionFileBytes, SessionJson::maxSessionFileBytes + 1})
    {
        {
            // The enclosing block closes the stream, and so flushes it, before the size is
            // measured and the file is read.
            juce::FileOutputStream out (file); // appends
            ASSERT_TRUE (out.openedOk());

            // The position starts at the file's end, so it is 0 in the first pass only and the
            // head is written once.
            if (out.getPosition() == 0)
                out.writeText (head, false, false, nullptr);

            const juce::HeapBlock<char> spaces (1 << 20);
            std::memset (spaces.get(), ' ', 1 << 20);

            // The head takes 32 bytes, so the first pass writes 127 full blocks and a last one of
            // 1048544 bytes. The second pass has left == 1 and writes one byte.
            for (auto left = size - out.getPosition(); left > 0; left -= 1 << 20)
                ASSERT_TRUE (out.write (spaces.get(), (size_t)std::min<juce::int64> (left, 1 << 20)));
        }

        ASSERT_EQ (file.getSize(), size);
        juce::var parsed;
        const auto message = SessionFileActions::readSessionFile (file, parsed);

        if (size == SessionJson::maxSessionFileBytes)
        {
            EXPECT_EQ (message, "");
            EXPECT_EQ (parsed["format"].toString(), "VELK-KORVAN-NATIVE");
        }
        else
        {
            EXPECT_EQ (message, "File melebihi batas preview 128 MB.");
            // A refused file leaves the caller's variable as it was.
            EXPECT_TRUE (parsed.isVoid());
        }
    }

    file.deleteFile();
}

TEST_F (SessionFiles, LoadingAFileWithoutABankEmptiesTheBankAndTheSafes)
{
    auto& m = console->model();
    auto document = SessionCapture::captureSession (*console, true);
    document.getDynamicObject()->setProperty ("bpm", 101.0);
    const auto file = velktest::testHome().getChildFile ("Plain.json"); // any extension is loaded
    // Written directly through SessionJson, because saveSessionTo would refuse the .json
    // extension.
    ASSERT_TRUE (SessionJson::writeFile (file, document));

    // The bank and safes are filled only after the document was captured, so the load has
    // something to clear that the file does not mention.
    SceneBankActions::storeNewScene (*console);
    m.recallSafe[5] = true;
    m.outputSafe = true;

    SessionFileActions::loadSessionFrom (*console, file);
    ASSERT_EQ (dialogs.requests.back().title, "Recall native session");
    EXPECT_EQ (dialogs.requests.back().message, "Are you sure to process this? Session saat ini akan diganti. Engine tetap berjalan.");
    dialogs.answer (1);
    ASSERT_TRUE (velktest::pumpUntil ([&m] { return !m.rackBusy; }, 20000));

    EXPECT_EQ (m.tempo, 101.0);
    EXPECT_TRUE (m.sceneBank.isEmpty());
    EXPECT_FALSE (m.recallSafe[5]);
    EXPECT_FALSE (m.outputSafe);
    // With an empty bank no scene can be the active one, which -1 stands for.
    EXPECT_EQ (m.activeScene, -1);
    EXPECT_EQ (m.mixTitle, "Plain");
    EXPECT_EQ (title(), "Plain");

    // The emptied bank has to reach the disk too, or the scene stored above would remain in the
    // bank file.
    const auto bank = SessionJson::readFile (SceneBankActions::sceneBankFile());
    EXPECT_EQ (bank["sceneBank"].size(), 0);
    EXPECT_FALSE ((bool)bank["outputSafe"]);
    EXPECT_EQ (SessionJson::readFile (SessionFileActions::lastSavedSessionFile())["title"].toString(), "Plain");
}

TEST_F (SessionFiles, ARefusedOrCancelledLoadChangesNothing)
{
    auto& m = console->model();
    auto document = SessionCapture::captureSession (*console, true);
    document.getDynamicObject()->setProperty ("bpm", 101.0);
    const auto file = velktest::testHome().getChildFile ("show.korvannative");
    ASSERT_TRUE (SessionJson::writeFile (file, document));

    SessionFileActions::loadSessionFrom (*console, file);
    // Any effect of a cancelled box would show at once, so no message loop is run here.
    dialogs.answer (0);
    EXPECT_EQ (m.tempo, 120.0);
    EXPECT_FALSE (m.rackBusy);

    SessionFileActions::loadSessionFrom (*console, file);
    // The busy state has to be tested again when the answer arrives, since nothing was running
    // when the box opened.
    m.scanBusy = true; // a scan started while the box was open
    dialogs.answer (1);
    EXPECT_EQ (m.tempo, 120.0);
    m.scanBusy = false;

    // Both phones sides on one output make the document invalid. It is refused before the question
    // is asked, so the newest box is the error and not the confirmation.
    document.getDynamicObject()->setProperty ("phonesR", document["phonesL"]);
    ASSERT_TRUE (SessionJson::writeFile (file, document));
    SessionFileActions::loadSessionFrom (*console, file);
    EXPECT_EQ (dialogs.lastMessage(), "Patch headphone tidak valid.");
    EXPECT_EQ (dialogs.requests.back().title, "Native session");
}

TEST_F (SessionFiles, ARackFailureDuringALoadIsReportedAndAppliesNothingElse)
{
    // A plug-in that was scanned but whose bundle is gone by the time of the load.
    const auto bundle = sessiontest::linkBundleAs ("VelkTestGain", "VelkLostGain");
    // Registration reads the bundle, so it must come before the deletion. The id stays in the
    // known list, which lets the document pass validation and fail only when the rack is built.
    const auto lostId = sessiontest::registerBundle (console->getEngine(), bundle);
    ASSERT_TRUE (lostId.isNotEmpty());
    ASSERT_TRUE (bundle.deleteRecursively());

    auto document = SessionCapture::captureSession (*console, true);
    document.getDynamicObject()->setProperty ("bpm", 101.0);
    // Each channel has eight records, so position 64 is slot 0 of channel 8.
    auto* record = document["plugins"][8 * 8].getDynamicObject();
    record->setProperty ("id", lostId);
    // A well-formed state: four bytes are 32 bits, which need six characters of 6 bits each.
    record->setProperty ("state", "4.AAAAAA");
    record->setProperty ("parameters", juce::Array<juce::var>());
    const auto file = velktest::testHome().getChildFile ("Lost.korvannative");
    ASSERT_TRUE (SessionJson::writeFile (file, document));

    SessionFileActions::loadSessionFrom (*console, file);
    dialogs.answer (1);
    ASSERT_TRUE (velktest::pumpUntil ([this] { return !console->model().rackBusy; }, 20000));

    const juce::String prefix = "Recall plugin gagal; rack mungkin sudah berubah sebagian. Engine tetap berjalan. ";
    // Only the fixed prefix is compared. The length check below requires that some reason follows
    // it.
    EXPECT_TRUE (dialogs.lastMessage().startsWith (prefix)) << dialogs.lastMessage();
    EXPECT_GT (dialogs.lastMessage().length(), prefix.length());
    // The racks are dealt with before the rest of the session, so after a failure the tempo and
    // title are still the old ones.
    EXPECT_EQ (console->model().tempo, 120.0);
    EXPECT_EQ (console->model().mixTitle, "UNSTORED MIX");
    // After the failure the console must accept input again, or the user could not carry on.
    EXPECT_TRUE (console->isEnabled());
    EXPECT_FALSE (SessionFileActions::lastSavedSessionFile().exists());
}

TEST_F (SessionFiles, TheChoosersDoNothingWhileBusy)
{
    // The flag is set by hand, with no rack work behind it. Both functions have to return before
    // they create a chooser.
    console->model().rackBusy = true;
    SessionFileActions::saveSession (*console);
    SessionFileActions::loadSession (*console);
    EXPECT_FALSE (SessionFileActions::isChooserOpen());
}
