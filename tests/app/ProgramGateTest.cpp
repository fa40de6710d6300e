// The real program binary under the test display: the command-line gate, the
// close dialog, and the title and SHOW buttons reaching the scene bank page.

#include "DesktopTools.h"
#include "RealProgram.h"
#include "TestSkip.h"
#include "TestSupport.h"
#include "engine/ChildProcessRunner.h"
#include "ui/console/Console.h"
#include "ui/console/ConsoleLayout.h"

#include <gtest/gtest.h>

namespace
{
using realprogram::findWindow;
using realprogram::windowTitle;

int countConsoleWindows()
{
    return realprogram::countWindows (windowTitle);
}

class ProgramGate : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty())
            << "needs the test display (run through the test script)";
        home = velktest::testHome().getChildFile ("program-home");
        ASSERT_TRUE (home.createDirectory());
    }

    bool launch (ChildProcessRunner& p, const juce::StringArray& extraArgs)
    {
        juce::StringArray args{VELK_CONSOLE_BINARY};
        args.addArray (extraArgs);
        return p.start (velktest::diesWithTest (args), {"HOME=" + home.getFullPathName()});
    }

    juce::File dataFolder() const { return home.getChildFile (".config/VelkKorvanClient"); }

    juce::File home;
};
} // namespace

TEST_F (ProgramGate, anyOtherCommandLineEndsAtOnceWithoutWindowOrFiles)
{
    for (auto args : {juce::StringArray{"hello"}, juce::StringArray{"--scan-vst3", "/only/one.vst3"},
                      juce::StringArray{"--scan-vst3", "/a.vst3", "/tmp/x.xml", "/extra"}, juce::StringArray{"/tmp/show.korvannative"}})
    {
        ChildProcessRunner p;
        ASSERT_TRUE (launch (p, args));
        ASSERT_TRUE (p.waitForExit (10000)) << args.joinIntoString (" ");
        EXPECT_EQ (p.exitCode(), 0) << args.joinIntoString (" ");
        EXPECT_FALSE (dataFolder().exists());
        EXPECT_FALSE (juce::File ("/tmp/x.xml").existsAsFile());
    }

    EXPECT_EQ (countConsoleWindows(), 0);
}

TEST_F (ProgramGate, scannerChildWritesItsResultAndExitsZero)
{
    auto dir = velktest::testHome().getChildFile ("scan dir");
    ASSERT_TRUE (dir.createDirectory());
    auto result = dir.getChildFile ("velk-vst3-scan-1.xml");

    ChildProcessRunner p;
    ASSERT_TRUE (launch (p, {"--scan-vst3", "/no/such module.vst3", result.getFullPathName()}));
    ASSERT_TRUE (p.waitForExit (20000));
    EXPECT_EQ (p.exitCode(), 0);

    auto xml = juce::XmlDocument::parse (result);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("VST3_SCAN"));
    EXPECT_FALSE (dataFolder().exists());
}

TEST_F (ProgramGate, scannerChildThatCannotWriteExitsTwo)
{
    ChildProcessRunner p;
    ASSERT_TRUE (launch (p, {"--scan-vst3", "/a.vst3", "/no/such/folder/result.xml"}));
    ASSERT_TRUE (p.waitForExit (20000));
    EXPECT_EQ (p.exitCode(), 2);
}

TEST_F (ProgramGate, emptyCommandLineOpensTheMainWindowAndASecondPlainStartIsRefused)
{
    VELK_SKIP_IF_ANOTHER_CONSOLE_RUNS();

    ChildProcessRunner console;
    ASSERT_TRUE (launch (console, {}));
    ASSERT_TRUE (velktest::pumpUntil ([] { return countConsoleWindows() == 1; }, 30000)) << "main window never appeared";
    EXPECT_TRUE (console.isRunning());

    ChildProcessRunner second;
    ASSERT_TRUE (launch (second, {}));
    EXPECT_TRUE (second.waitForExit (30000)) << "second instance kept running";
    // The display drops an ended program's windows on its own time.
    velktest::pumpUntil ([] { return countConsoleWindows() == 1; }, 5000);
    EXPECT_EQ (countConsoleWindows(), 1);

    // A scanner child still runs beside the console.
    auto result = velktest::testHome().getChildFile ("beside.xml");
    ChildProcessRunner scanner;
    ASSERT_TRUE (launch (scanner, {"--scan-vst3", "/x.vst3", result.getFullPathName()}));
    ASSERT_TRUE (scanner.waitForExit (20000));
    EXPECT_EQ (scanner.exitCode(), 0);
    EXPECT_TRUE (result.existsAsFile());

    console.kill();
}

namespace
{
using velktest::findWindow;

// A scene's name in the bank file, "" while the file, its bank or that scene
// is not there. The console writes the file when it gets to the click: on a
// loaded machine the test reads the empty bank first, and juce::var's own
// operator[] (int) hands back a reference to nothing for a missing element.
juce::String storedSceneName (const juce::File& bank, int index)
{
    const auto file = juce::JSON::parse (bank);

    if (const auto* scenes = file["sceneBank"].getArray())
        return (*scenes)[index]["name"].toString();

    return {};
}

juce::String xdotool (const juce::StringArray& args)
{
    juce::StringArray all{"xdotool"};
    all.addArray (args);
    return velktest::runTool (all);
}
} // namespace

TEST_F (ProgramGate, closingTheMainWindowAsksFirstAndCloseWithoutSaveQuitsWritingNothing)
{
    VELK_SKIP_IF_ANOTHER_CONSOLE_RUNS();

    ChildProcessRunner console;
    ASSERT_TRUE (launch (console, {}));
    ASSERT_TRUE (velktest::pumpUntil ([] { return findWindow (windowTitle).isNotEmpty(); }, 30000));
    velktest::pump (1500); // the delayed start of audio

    // The window manager's close asks the console; the window stays.
    xdotool ({"windowactivate", "--sync", findWindow (windowTitle), "key", "--clearmodifiers", "alt+F4"});
    ASSERT_TRUE (velktest::pumpUntil ([] { return findWindow ("Close VELK Native").isNotEmpty(); }, 10000))
        << "the close dialog never appeared";
    EXPECT_TRUE (console.isRunning());
    EXPECT_EQ (countConsoleWindows(), 1);

    // CLOSE WITHOUT SAVE is the middle one of the three buttons at the foot of the box.
    juce::Rectangle<int> dialog;

    auto measure = [&]
    {
        const auto id = findWindow ("Close VELK Native");
        dialog = id.isEmpty() ? juce::Rectangle<int>() : velktest::windowBounds (id);
        return !dialog.isEmpty();
    };

    ASSERT_TRUE (velktest::pumpUntil (measure, 10000)) << "the close dialog is not on screen";
    // Not xdotool's "mousemove --window --sync": it waits for ever when the
    // pointer is already there, as it is when this test runs again.
    velktest::clickAt ({dialog.getCentreX(), dialog.getBottom() - 25});

    ASSERT_TRUE (console.waitForExit (15000)) << "the program did not quit";
    EXPECT_EQ (console.exitCode(), 0);
    EXPECT_FALSE (dataFolder().getChildFile ("scenes.json").exists());
    EXPECT_FALSE (dataFolder().getChildFile ("last-saved-session.json").exists());
}

TEST_F (ProgramGate, theTitleButtonsMenuAndShowsScenePageAnswerRealClicks)
{
    const juce::String pageTitle ("SHOW / Scene bank (save session file to retain bank)");
    ChildProcessRunner console;
    ASSERT_TRUE (launch (console, {}));

    const bool shown = velktest::pumpUntil ([&] { return findWindow (windowTitle).isNotEmpty() || !console.isRunning(); }, 30000);
    VELK_SKIP_IF_REFUSED_AS_SECOND_INSTANCE (console);
    ASSERT_TRUE (shown && console.isRunning()) << "the program did not come up: "
                                               << (console.isRunning() ? "no main window"
                                                                       : "ended with code " + std::to_string (console.exitCode()));

    velktest::pump (1500); // the delayed start of audio
    const auto main = velktest::windowBounds (findWindow (windowTitle));
    ASSERT_FALSE (main.isEmpty());
    const nativeUI::ConsoleLayout layout (main.getWidth(), main.getHeight(), 0, false, nativeUI::Console::rackDeck);

    // The title button: its menu opens under SHOW; the first item is the scene bank.
    const auto show = layout.topBar (nativeUI::ConsoleLayout::show) + main.getPosition();
    // A start-up message box may still hold the window: try again after Escape.
    bool opened = false;

    // Bounded as a whole: on a loaded machine every X tool call is slow, and
    // the test must end (and kill its console) well inside CTest's time-out.
    const auto giveUpAt = juce::Time::getMillisecondCounter() + 40000;

    for (int attempt = 0; attempt < 4 && !opened && juce::Time::getMillisecondCounter() < giveUpAt; ++attempt)
    {
        xdotool ({"key", "Escape"});
        const auto windowsBefore = velktest::countWindowsOf (console.pid());
        velktest::clickAt (main.getPosition() + layout.topBar (nativeUI::ConsoleLayout::mixTitle).getCentre());
        velktest::pumpUntil ([&] { return velktest::countWindowsOf (console.pid()) > windowsBefore; }, 3000); // its menu

        if (attempt == 0)
            velktest::screenshot ("root", "session-menu.png");

        velktest::clickAt ({show.getX() + 30, show.getBottom() + 12});
        opened = velktest::pumpUntil ([&] { return findWindow (pageTitle).isNotEmpty(); }, 3000);
    }

    ASSERT_TRUE (opened) << "the menu did not open the page";

    // Closed, then opened again by SHOW; the opening writes the bank.
    xdotool ({"windowactivate", "--sync", findWindow (pageTitle), "key", "Escape"});
    ASSERT_TRUE (velktest::pumpUntil ([&] { return findWindow (pageTitle).isEmpty(); }, 10000));
    const auto bank = dataFolder().getChildFile ("scenes.json");
    bank.deleteFile();
    // Right after the page window goes, the window manager may still be moving
    // the focus back and take the first click for itself: SHOW once more then.
    bool reopened = false;

    for (int attempt = 0; attempt < 3 && !reopened; ++attempt)
    {
        velktest::clickAt (show.getCentre());
        reopened = velktest::pumpUntil ([&] { return findWindow (pageTitle).isNotEmpty(); }, 4000);
    }

    ASSERT_TRUE (reopened) << "SHOW did not open the page";
    EXPECT_TRUE (velktest::pumpUntil ([&] { return bank.existsAsFile(); }, 5000));
    EXPECT_EQ (storedSceneName (bank, 0), "") << "the opening wrote a bank that already holds a scene";

    // STORE NEW SCENE, the first page button (page at 4, 42 in its window).
    // On a loaded machine the window manager may still place the new window
    // when it is first seen, and a click at the first place read misses:
    // click where it has settled, and once more if nothing was stored.
    auto page = velktest::windowBounds (findWindow (pageTitle));
    for (int i = 0; i < 20; ++i)
    {
        velktest::pump (250);
        const auto again = velktest::windowBounds (findWindow (pageTitle));
        if (again == page && !page.isEmpty())
            break;
        page = again;
    }

    bool stored = false;
    for (int attempt = 0; attempt < 3 && !stored; ++attempt)
    {
        velktest::clickAt (page.getPosition() + juce::Point<int> (4 + 16 + 64, 42 + 95));
        stored = velktest::pumpUntil ([&] { return storedSceneName (bank, 0) == "Scene 1"; }, 10000);
    }
    EXPECT_TRUE (stored) << "STORE NEW SCENE did not store";
    EXPECT_TRUE (dataFolder().getChildFile ("last-saved-session.json").existsAsFile());
    velktest::pump (500);
    velktest::screenshot ("root", "scene-bank-page-program.png");

    console.kill();
}
