// The console object's construction and its close request.

#include "TestSupport.h"
#include "UiTestSupport.h"
#include "engine/ConsoleAudioEngine.h"
#include "engine/DataFolder.h"
#include "ui/console/CompleteConsoleWindow.h"
#include "ui/console/Console.h"

#include <gtest/gtest.h>

using nativeUI::Console;

// Each button is checked by its index, so the table of texts below also fixes the order of the
// control list.
TEST (ConsoleConstruction, buildsTheControlListWithItsTextsAndTheStatusText)
{
    velktest::DialogRecorder dialogs;
    Console console (false, nullptr);

    // Position matters here, not just the text: TAP stands at index 3 and again at index 36.
    const char* expected[] = {"UNSTORED MIX", "TALK",     "CLR SOLO", "TAP",       "120 BPM",     "SHOW",       "PATCH",
                              "MUTE ALL",     "KEYBOARD", "01",       "02",        "03",          "04",         "05",
                              "06",           "07",       "08",       "09",        "10",          "11",         "12",
                              "13",           "14",       "15",       "16",        "CH 1 - 16",   "CH 17 - 32", "CH 33 - 48",
                              "CUSTOM",       "GRP",      "BUS 1-10", "BUS 11-20", "FX SEND 1-8", "MATRIX",     "MASTER",
                              "LINK / DCA",   "TAP",      "INPUT",    "RACK",      "ROUTING",     "CHANNEL"};
    // The array takes its length from its entries, so a button added without a text stops the
    // build instead of letting the loop read past the end.
    static_assert (std::size (expected) == Console::numConsoleButtons);

    for (int i = 0; i < Console::numConsoleButtons; ++i)
    {
        auto& button = console.consoleButton (i);
        EXPECT_EQ (button.getButtonText(), expected[i]) << i;
        EXPECT_TRUE (button.isVisible() && button.isEnabled()) << i;
        EXPECT_EQ (button.getParentComponent(), &console) << i;
        // Checked both ways: indexes 9 to 24, the buttons 01 to 16, must carry this name and no
        // other button may.
        EXPECT_EQ (button.getName() == "USER KEY", i >= 9 && i <= 24) << i;
    }

    EXPECT_FALSE (console.consoleButton (Console::keyboardButton).getWantsKeyboardFocus());
    EXPECT_EQ (console.getStartAudioButton().getButtonText(), "START AUDIO");
    EXPECT_EQ (console.getFullSizeButton().getButtonText(), "FULLSIZE");
    EXPECT_EQ (console.getStatusLabel().getText(), "NATIVE PREVIEW - kontrol redup belum dimigrasi; sesi Web tidak diubah");
    EXPECT_EQ (console.getStatusLabel().findColour (juce::Label::textColourId), juce::Colour (0xff8aabb3));
    EXPECT_EQ (console.getSelectedLabel().getText(), "SELECTED\nCH 01");
    EXPECT_EQ (console.getWidth(), 1440);
    EXPECT_EQ (console.getHeight(), 850);
}

TEST (ConsoleConstruction, theArrowsStepThroughEveryStripAndWrapAround)
{
    velktest::DialogRecorder dialogs;
    Console console (false, nullptr);
    juce::Button* back = nullptr;
    juce::Button* forward = nullptr;

    // The arrows are told apart by their text alone, and only direct children of the console are
    // searched.
    for (auto* child : console.getChildren())
        if (auto* b = dynamic_cast<juce::Button*> (child))
        {
            if (b->getButtonText() == "<")
                back = b;
            else if (b->getButtonText() == ">")
                forward = b;
        }

    ASSERT_TRUE (back != nullptr && forward != nullptr);
    // triggerClick() posts the click as a message, so the model changes only once the message loop
    // runs.
    back->triggerClick();
    // One step back on a fresh console wraps to 98 and one step forward from there returns to 0.
    // The wait's result is not checked; on a timeout the next line fails and prints the strip
    // reached.
    velktest::pumpUntil ([&] { return console.model().selectedStrip == 98; }, 2000);
    EXPECT_EQ (console.model().selectedStrip, 98);
    forward->triggerClick();
    velktest::pumpUntil ([&] { return console.model().selectedStrip == 0; }, 2000);
    EXPECT_EQ (console.model().selectedStrip, 0);
}

//==============================================================================
// The close request.

namespace
{
// Each test gets a fixture of its own, so busy flags set by hand on the model do not carry over to
// the next test.
class CloseRequest : public ::testing::Test
{
protected:
    // Declared before the console so that it is built first and destroyed last, and can record
    // dialogs for the console's whole life.
    velktest::DialogRecorder dialogs;
    Console console{false, nullptr};
};
} // namespace

TEST_F (CloseRequest, asksWithTheCloseDialogAndIgnoresASecondRequestWhileItIsOpen)
{
    console.requestClose();
    // Fatal on a mismatch, because the next line indexes the first request.
    ASSERT_EQ (dialogs.requests.size(), 1u);
    const auto& box = dialogs.requests[0];
    EXPECT_EQ (box.title, "Close VELK Native");
    EXPECT_EQ (box.message, "Simpan ke scene aktif sebelum menutup? Jika belum ada, buat scene baru. Close Without Save kembali ke "
                            "versi tersimpan saat startup.");
    EXPECT_EQ (box.buttons, juce::StringArray ({"SAVE", "CLOSE WITHOUT SAVE", "CANCEL"}));
    EXPECT_EQ (box.icon, juce::MessageBoxIconType::QuestionIcon);
    EXPECT_TRUE (console.isCloseDialogOpen());

    console.requestClose();
    EXPECT_EQ (dialogs.requests.size(), 1u);

    // The answer is a result code, not a position in the button list: 0 is CANCEL, the third
    // button, and 2 is CLOSE WITHOUT SAVE, the second.
    dialogs.answer (0);
    EXPECT_FALSE (console.isCloseDialogOpen());
    EXPECT_EQ (dialogs.quits, 0) << "CANCEL leaves everything as it was";
}

TEST_F (CloseRequest, closeWithoutSaveQuitsWithoutWritingAnyFile)
{
    console.requestClose();
    dialogs.answer (2);
    EXPECT_EQ (dialogs.quits, 1);
    // This holds only if neither file was in the data folder before the test.
    EXPECT_FALSE (getDataFolder().getChildFile ("scenes.json").exists());
    EXPECT_FALSE (getDataFolder().getChildFile ("last-saved-session.json").exists());
}

TEST_F (CloseRequest, duringAScanCancelsItShowsItsMessageAndClosesNothing)
{
    // No scan runs here; the flag alone makes the console take this path, and scanCancel shows
    // that the request asked for a stop.
    console.model().scanBusy = true;
    console.requestClose();
    EXPECT_TRUE (console.model().scanCancel.load());
    ASSERT_EQ (dialogs.requests.size(), 1u);
    EXPECT_EQ (dialogs.requests[0].title, "Native session");
    EXPECT_EQ (dialogs.requests[0].message, "Scan sedang dihentikan. Tunggu selesai lalu tutup kembali.");
    // No buttons means a plain message, not a question, so the close dialog does not count as
    // open.
    EXPECT_TRUE (dialogs.requests[0].buttons.isEmpty());
    EXPECT_FALSE (console.isCloseDialogOpen());

    // After the scan has ended a new request shows the close dialog.
    console.model().scanBusy = false;
    console.requestClose();
    ASSERT_EQ (dialogs.requests.size(), 2u);
    EXPECT_EQ (dialogs.requests[1].title, "Close VELK Native");
}

TEST_F (CloseRequest, isIgnoredWhileAPluginJobRunsAndAnAnswerAfterAJobStartedDoesNothing)
{
    // Unlike a scan, a plugin job drops the request without any message.
    console.model().rackBusy = true;
    console.requestClose();
    EXPECT_TRUE (dialogs.requests.empty());

    console.model().rackBusy = false;
    console.requestClose();
    // The job begins while the dialog is open, so the state has to be checked again when the
    // answer arrives. Answer 2 would otherwise quit, yet the dialog must still count as closed
    // afterwards.
    console.model().rackBusy = true;
    dialogs.answer (2);
    EXPECT_EQ (dialogs.quits, 0);
    EXPECT_FALSE (console.isCloseDialogOpen());
}

TEST (CloseRequestLifetime, anAnswerAfterTheConsoleIsGoneDoesNothing)
{
    velktest::DialogRecorder dialogs;
    {
        // The inner scope destroys the console with its dialog still unanswered, while the
        // recorder outlives it and can deliver the answer late. That answer must not reach the
        // destroyed console.
        Console console (false, nullptr);
        console.requestClose();
    }
    dialogs.answer (2);
    EXPECT_EQ (dialogs.quits, 0);
}
