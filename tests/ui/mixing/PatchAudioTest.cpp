// A tone through the console's real device on the test JACK server: it
// reaches a physical output only through the crosspoint the patch page lights.

#include "JackToneClient.h"
#include "MixingTestSupport.h"
#include "TestSkip.h"
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "engine/ConsoleAudioEngine.h"
#include "ui/mixing/PatchPage.h"

#include <gtest/gtest.h>

using nativeUI::Console;
using PatchAudio = velktest::ClockedConsoleTest;

TEST_F (PatchAudio, aToneOnUsbInputOneReachesOutputSevenOnlyThroughInputDirectOne)
{
    if (juce::SystemStats::getEnvironmentVariable ("JACK_DEFAULT_SERVER", {}).isEmpty())
        VELK_SKIP_OUTSIDE_CI() << "needs the JACK server of scripts/test.sh";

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

// The programme on the phones outputs: -90 dB before DIM is off, as every
// other level of the console, whether it comes from MUTE, the fader at the
// bottom or a "monitor" command; above it the level holds down to -100 dB.
TEST_F (PatchAudio, phonesAtMinusNinetyDbOrBelowAreSilentAndAboveKeepTheirLevel)
{
    if (juce::SystemStats::getEnvironmentVariable ("JACK_DEFAULT_SERVER", {}).isEmpty())
        VELK_SKIP_OUTSIDE_CI() << "needs the JACK server of scripts/test.sh";

    namespace ids = nativeUI::StripIds;
    console.pressStartAudio();
    ASSERT_TRUE (m.audioRunning) << (dialogs.requests.empty() ? juce::String() : dialogs.requests[0].message);

    // USB input 1 on channel 1 to MASTER LR at 0 dB; phones on outputs 47 and 48.
    const auto& targets = nativeUI::sendTargetsForKind ("channel");
    int lr = -1;
    for (int t = 0; t < (int)targets.size(); ++t)
        if (targets[(size_t)t].key == "lr")
            lr = t;
    ASSERT_GE (lr, 0);
    ASSERT_EQ (m.strips[0].input, 0);
    for (int id : {0, ids::master, ids::phones})
    {
        m.strips[(size_t)id].fader = 75.0f;
        console.applyStrip (id);
    }
    console.setSend (0, lr, {0.0f, true, false});
    ASSERT_EQ (m.phonesLeft, 46);
    m.phonesOn = true;
    console.applyPhones();

    velktest::JackToneClient tone;
    ASSERT_TRUE (tone.isOpen());
    const auto in1 = tone.consolePort ("in_1", true), out47 = tone.consolePort ("out_47", false);
    ASSERT_TRUE (in1.isNotEmpty() && out47.isNotEmpty()) << "the console's ports are not on the server";
    ASSERT_TRUE (tone.connect (in1, out47));

    // The peak of whole blocks heard after the change has reached the device.
    auto heard = [&tone]
    {
        velktest::pump (200);
        tone.takePeak();
        velktest::pump (300);
        return tone.takePeak();
    };

    const auto reference = heard();
    ASSERT_GT (reference, 0.1f) << "the programme at 0 dB on the phones";

    auto& mix = console.getEngine().mixState;
    auto monitor = [&] (float db, bool dim)
    { ASSERT_TRUE ((bool)mix.applyCommand (juce::Array<juce::var>{"monitor", true, 46, 47, db, dim})); };
    auto phonesStrip = [&] (float fader, bool mute)
    {
        m.strips[ids::phones].fader = fader;
        m.strips[ids::phones].mute = mute;
        console.applyStrip (ids::phones);
    };

    struct Case
    {
        const char* what;
        std::function<void()> set;
        float db; // the level heard relative to 0 dB; below -100, silence
    };

    const Case cases[]{
        {"MUTE", [&] { phonesStrip (75.0f, true); }, -200.0f},
        {"fader at the bottom", [&] { phonesStrip (0.0f, false); }, -200.0f},
        {"monitor at -90 dB", [&] { monitor (-90.0f, false); }, -200.0f},
        {"monitor at -90 dB with DIM", [&] { monitor (-90.0f, true); }, -200.0f},
        {"monitor at -89 dB", [&] { monitor (-89.0f, false); }, -89.0f},
        {"fader just above the bottom", [&] { phonesStrip (0.2f, false); }, -89.0f},
        {"monitor at -79 dB with DIM", [&] { monitor (-79.0f, true); }, -99.0f},
        {"monitor at -80 dB with DIM", [&] { monitor (-80.0f, true); }, -200.0f},
        {"monitor at -6 dB with DIM", [&] { monitor (-6.0f, true); }, -26.0f},
    };

    for (const auto& c : cases)
    {
        c.set();
        const auto peak = heard();

        if (c.db < -100.0f)
            EXPECT_EQ (peak, 0.0f) << c.what << ": silent";
        else
            EXPECT_NEAR (juce::Decibels::gainToDecibels (peak / reference, -200.0f), c.db, 0.1f) << c.what;
    }

    console.pressStartAudio();
}
