// A tone through the console's real device on the test JACK server: it
// reaches a physical output only through the crosspoint the patch page lights.

#include "JackToneClient.h"
#include "MixingTestSupport.h"
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "ui/mixing/PatchPage.h"

#include <gtest/gtest.h>

using nativeUI::Console;
using PatchAudio = velktest::ClockedConsoleTest;

TEST_F (PatchAudio, aToneOnUsbInputOneReachesOutputSevenOnlyThroughInputDirectOne)
{
    if (juce::SystemStats::getEnvironmentVariable ("JACK_DEFAULT_SERVER", {}).isEmpty())
        GTEST_SKIP() << "needs the JACK server of scripts/test.sh";

    console.pressStartAudio();
    ASSERT_TRUE (m.audioRunning) << (dialogs.requests.empty() ? juce::String() : dialogs.requests[0].message);
    ASSERT_EQ (m.strips[0].input, 0) << "channel 1 listens to USB input 1";
    console.applyStrip (0);

    velktest::JackToneClient tone;
    ASSERT_TRUE (tone.isOpen());
    const auto in1 = tone.consolePort ("in_1", true), out7 = tone.consolePort ("out_7", false);
    ASSERT_TRUE (in1.isNotEmpty() && out7.isNotEmpty()) << "the console's ports are not on the server";
    ASSERT_TRUE (tone.connect (in1, out7));

    auto heardFor = [&tone] (int ms)
    {
        velktest::pump (ms / 2);
        tone.takePeak();
        velktest::pump (ms / 2);
        return tone.takePeak();
    };

    EXPECT_LT (heardFor (400), 1.0e-4f) << "output 7 has no source yet";

    Console::PatchPage page (console);
    page.setMode (Console::PatchPage::directMode);
    velktest::clickAt (page.getGrid(), {190 + 26 * 6 + 13, 28 + 13});
    EXPECT_NEAR (heardFor (400), 0.5f, 0.02f) << "INPUT DIRECT 1 on output 7";

    velktest::clickAt (page.getGrid(), {190 + 26 * 6 + 13, 28 + 13});
    EXPECT_LT (heardFor (400), 1.0e-4f) << "the second click unpatches";

    console.pressStartAudio();
}
