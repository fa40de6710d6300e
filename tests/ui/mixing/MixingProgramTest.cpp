// The real program under the test display: the mixing pages and windows are
// reached from the console's own controls with real clicks (xdotool), found
// by their titles, and kept as screenshots among the test artefacts.

#include "DesktopTools.h"
#include "TestSkip.h"
#include "TestSupport.h"
#include "engine/ChildProcessRunner.h"
#include "ui/x11/NativeScreen.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

namespace
{
const juce::String mainTitle ("VELK KORVAN Native Preview");

// The shared desktop tools (bounded in time), under this file's names.
using velktest::clickAt;
using velktest::findWindow;

juce::Rectangle<int> clientArea (const juce::String& id)
{
    return velktest::windowBounds (id);
}

void screenshot (const juce::String& id, const juce::String& name)
{
    EXPECT_GT (velktest::paintedScreenshot (id, name).getSize(), 1000) << name;
}

// The process a window belongs to, by the _NET_WM_PID JUCE sets; -1 unknown.
int processOfWindow (const juce::String& id)
{
    const auto text = velktest::runTool ({"xprop", "-id", id, "_NET_WM_PID"});
    return text.contains ("=") ? text.fromFirstOccurrenceOf ("=", false, false).trim().getIntValue() : -1;
}

// Whether two captures of one area show the same pixels.
bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (!a.isValid() || !b.isValid() || a.getBounds() != b.getBounds())
        return false;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}

juce::String xdotool (const juce::StringArray& args)
{
    juce::StringArray all{"xdotool"};
    all.addArray (args);
    return velktest::runTool (all);
}

class MixingProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty())
            << "needs the test display (run through the test script)";
        home = velktest::testHome().getChildFile ("program-home");
        ASSERT_TRUE (home.createDirectory());
        ASSERT_TRUE (program.start (velktest::diesWithTest ({VELK_CONSOLE_BINARY}), {"HOME=" + home.getFullPathName()}));

        // This program's window: the one of a program an earlier test ended
        // can stand on the display a while longer.
        const bool shown = velktest::pumpUntil ([this] { return ownMainWindow().isNotEmpty() || !program.isRunning(); }, 30000);
        VELK_SKIP_IF_REFUSED_AS_SECOND_INSTANCE (program);
        ASSERT_TRUE (shown && program.isRunning())
            << "the program did not come up: "
            << (program.isRunning() ? "no main window" : "ended with code " + std::to_string (program.exitCode()));

        // The delayed start of audio, and a mapped window to measure on a loaded machine.
        velktest::pump (1500);
        velktest::pumpUntil (
            [this]
            {
                main = clientArea (ownMainWindow());
                return main.getWidth() > 0 || !program.isRunning();
            },
            15000);

        ASSERT_TRUE (program.isRunning()) << "the program ended with code " << program.exitCode() << " after its window showed";

        ASSERT_GT (main.getWidth(), 0);
    }

    void TearDown() override
    {
        if (program.isRunning())
            program.kill();

        // The X server drops a killed client's windows only when it sees the
        // connection close; the next test must not find or click them.
        EXPECT_TRUE (velktest::pumpUntil ([] { return findWindow (mainTitle).isEmpty(); }, 15000))
            << "the ended program's window stayed on the display";
    }

    // The main window, when it belongs to this test's program.
    juce::String ownMainWindow() const
    {
        const auto id = findWindow (mainTitle);
        return id.isNotEmpty() && processOfWindow (id) == program.pid() ? id : juce::String();
    }

    // A point of the console given in its own coordinates at its current size.
    juce::Point<int> consolePoint (int x, int y) const { return main.getPosition() + juce::Point<int> (x, y); }

    // A top-bar control's centre; x and width scale with the console's width / 1440.
    juce::Point<int> topBar (int x, int y, int w, int h) const
    {
        const float e = (float)main.getWidth() / 1440.0f;
        return consolePoint ((int)(e * (float)x) + (int)(e * (float)w) / 2, y + h / 2);
    }

    juce::String waitForWindow (const juce::String& title)
    {
        juce::String id;
        velktest::pumpUntil (
            [&]
            {
                id = findWindow (title);
                return id.isNotEmpty();
            },
            10000);
        return id;
    }

    juce::File home;
    ChildProcessRunner program;
    juce::Rectangle<int> main;
};
} // namespace

TEST_F (MixingProgram, metersPatchAndTheDcaAssignPageOpenFromTheConsolesOwnControls)
{
    clickAt (topBar (695, 64, 100, 25));
    const auto meters = waitForWindow ("METERS / dBFS -60 .. 0 / yellow -18 / red CLIP");
    ASSERT_TRUE (meters.isNotEmpty()) << "METERS opened no meter window";
    screenshot (meters, "meters-window.png");

    clickAt (topBar (920, 4, 85, 49));
    const auto patch = waitForWindow ("PATCH / USB I/O");
    ASSERT_TRUE (patch.isNotEmpty()) << "PATCH opened no patch page";
    screenshot (patch, "patch-page.png");

    // The LINK / DCA layer button (the eleventh of the column), then DCA 1's ASSIGN.
    const int w = main.getWidth(), h = main.getHeight();
    const int span = h - 110;
    const int stripHeight = h - 114;
    const auto assignPoint = consolePoint (82 + 20, 94 + stripHeight - 42 + 16);
    const auto grabAssign = [&] { return nativeUI::NativeScreen::capture (juce::Rectangle<int> (40, 16).withCentre (assignPoint), 40, 16); };
    const auto channelLayer = grabAssign();
    ASSERT_TRUE (channelLayer.isValid());
    clickAt (consolePoint (w - 83 + 39, 90 + (10 * span) / 12 + (span / 12 - 5) / 2));

    // The program draws the DCA layer on its own time: ASSIGN is there once
    // the place shows something else and has stopped changing.
    juce::Image last = channelLayer;
    EXPECT_TRUE (velktest::pumpUntil (
        [&]
        {
            const auto now = grabAssign();
            const bool settled = !samePixels (now, channelLayer) && samePixels (now, last);
            last = now;
            return settled;
        },
        10000))
        << "the DCA layer never showed";
    clickAt (assignPoint);
    const auto assign = waitForWindow ("ASSIGN / DCA 1 / highlighted boxes = assigned");
    ASSERT_TRUE (assign.isNotEmpty()) << "ASSIGN opened no assignment page";
    screenshot (assign, "dca-assign-page.png");
}

TEST_F (MixingProgram, aStripsSendButtonOpensTheSendWindow)
{
    // Channel 1 sits at place 0 of the first layer; its send button is the strip's last row.
    const int p = (main.getWidth() - 170) / 17;
    clickAt (consolePoint (82 + (p - 3) / 2, 94 + (main.getHeight() - 114) - 11));
    const auto sends = waitForWindow ("SEND / CH 01 - ON/OFF mempertahankan level");
    ASSERT_TRUE (sends.isNotEmpty()) << "the send button opened no send window";
    screenshot (sends, "send-window.png");
}

TEST_F (MixingProgram, sendLinkedOpensItsMenuAndTheBusSelectionPage)
{
    // The menu opens under the button with SELECT BUSES first; a loaded
    // machine may take a while to show it, so the keys wait and may repeat.
    juce::String page;

    for (int attempt = 0; attempt < 3 && page.isEmpty(); ++attempt)
    {
        const auto windowsBefore = velktest::countWindowsOf (program.pid());
        clickAt (topBar (435, 64, 100, 25));
        velktest::pumpUntil ([&] { return velktest::countWindowsOf (program.pid()) > windowsBefore; }, 5000);
        xdotool ({"key", "--clearmodifiers", "Down", "Return"});
        page = waitForWindow ("SEND LINKED / SELECT BUSES");

        if (page.isEmpty())
            xdotool ({"key", "--clearmodifiers", "Escape"});
    }

    ASSERT_TRUE (page.isNotEmpty()) << "SELECT BUSES opened no page";
    screenshot (page, "send-linked-buses.png");
}
