// The real program under the test display loads a plug-in through its own
// controls: CHANNEL, a click on rack slot 1, a click on the plug-in in the
// picker (real clicks with xdotool), then GUI ASLI opens that plug-in's window.

#include "DesktopTools.h"
#include "RackRig.h"
#include "TestSkip.h"
#include "TestSupport.h"

#include "engine/ChildProcessRunner.h"

#include <gtest/gtest.h>

namespace
{
const juce::String mainTitle ("VELK KORVAN Native Preview");

// The known plug-in list the program reads at start: the test gain bundle.
void writeKnownList (const juce::File& home)
{
    juce::KnownPluginList list;
    list.addType (racktest::describeBundle ("VelkTestGain"));
    const auto file = home.getChildFile (".config/VelkKorvanClient/plugins.xml");
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (list.createXml()->writeTo (file));
}

// A temporary window (the picker's call-out box) of about the picker's size.
juce::Rectangle<int> findPickerBox()
{
    for (auto& line : juce::StringArray::fromLines (velktest::runTool ({velktest::findInPath ("xwininfo"), "-root", "-children"})))
    {
        const auto geometry = line.fromLastOccurrenceOf (")", false, false).trim().upToFirstOccurrenceOf (" ", false, false);
        const auto w = geometry.upToFirstOccurrenceOf ("x", false, false).getIntValue();
        const auto h = geometry.fromFirstOccurrenceOf ("x", false, false).upToFirstOccurrenceOf ("+", false, false).getIntValue();
        const auto pos = geometry.fromFirstOccurrenceOf ("+", false, false);

        if (w >= 770 && w <= 840 && h >= 540 && h <= 620)
            return {pos.upToFirstOccurrenceOf ("+", false, false).getIntValue(),
                    pos.fromFirstOccurrenceOf ("+", false, false).getIntValue(), w, h};
    }

    return {};
}
} // namespace

TEST (RackProgram, aPlugInPickedWithRealClicksLandsInTheSlot)
{
    ASSERT_TRUE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty()) << "needs the test display";
    const auto home = velktest::testHome().getChildFile ("rack-program-home");
    ASSERT_TRUE (home.createDirectory());
    writeKnownList (home);

    ChildProcessRunner program;
    ASSERT_TRUE (program.start (velktest::diesWithTest ({VELK_CONSOLE_BINARY}), {"HOME=" + home.getFullPathName()}));

    const bool shown = velktest::pumpUntil ([&] { return velktest::findWindow (mainTitle).isNotEmpty() || !program.isRunning(); }, 30000);
    VELK_SKIP_IF_REFUSED_AS_SECOND_INSTANCE (program);
    ASSERT_TRUE (shown && program.isRunning()) << "the program did not come up: "
                                               << (program.isRunning() ? "no main window"
                                                                       : "ended with code " + std::to_string (program.exitCode()));

    velktest::pump (1500);
    juce::Rectangle<int> main;
    velktest::pumpUntil (
        [&]
        {
            main = velktest::windowBounds (velktest::findWindow (mainTitle));
            return main.getWidth() > 0 || !program.isRunning();
        },
        15000);

    ASSERT_TRUE (program.isRunning()) << "the program ended with code " << program.exitCode() << " after its window showed";

    const int w = main.getWidth(), h = main.getHeight();
    const float e = (float)w / 1440.0f;
    auto at = [&] (int x, int y) { return main.getPosition() + juce::Point<int> (x, y); };

    // CHANNEL in the top bar, then rack slot 1 of the selected channel.
    velktest::clickAt (at ((int)(e * 718.0f) + (int)(e * 110.0f) / 2, 4 + 24));
    velktest::pump (800);
    const int span = h - 210;
    velktest::clickAt (at (207 + 85, 150 + (span / 8 - 6) / 2));

    juce::Rectangle<int> box;
    ASSERT_TRUE (velktest::pumpUntil (
        [&]
        {
            box = findPickerBox();
            return !box.isEmpty();
        },
        10000))
        << "the slot click opened no picker";
    velktest::screenshot ("root", "rack-program-picker.png");

    // The picker (760 x 520) sits in its box above the border, under the arrow;
    // its plug-in list starts at (273, 84).
    const auto content = juce::Point<int> (box.getX() + (box.getWidth() - 760) / 2, box.getBottom() - 20 - 520);
    velktest::clickAt (content + juce::Point<int> (273 + 120, 84 + 12));

    // The pick closes the box and then starts the load: once the box has gone,
    // the load has been asked for.
    EXPECT_TRUE (velktest::pumpUntil ([] { return findPickerBox().isEmpty(); }, 10000)) << "the pick left the picker open";

    // GUI ASLI, the last of the editor row, opens the slot's plug-in.
    const int editorWidth = juce::jmax (100, w - 582);
    const int b = juce::jmax (50, (editorWidth - 40) / 9);
    const auto guiAsli = at (397 + 8 + 8 * (b + 3) + b / 2, 108 + 14);
    juce::String window;

    for (int attempt = 0; attempt < 5 && window.isEmpty(); ++attempt)
    {
        if (attempt > 0)
            velktest::pump (1000); // the load completes on the message thread
        velktest::clickAt (guiAsli);
        velktest::waitForWindow ("VELK Test Plugin / ORIGINAL GUI", 2000);
        window = velktest::findWindow ("VELK Test Plugin / ORIGINAL GUI");
    }

    EXPECT_TRUE (window.isNotEmpty()) << "slot 1 holds no VELK Test Plugin after the pick";
    velktest::screenshot ("root", "rack-program-loaded.png");
    program.kill();
}
