// The built VELK VANTOR bundle in JUCE's VST3 hosting with its editor in a
// window under Xvfb, worked with xdotool as a user would and read back
// through the host's parameters and the screen.

#include "HostedEditorWindow.h"
#include "HostedVantor.h"
#include "VantorGraph.h"

#include <cmath>
#include <functional>

namespace
{
namespace G = VantorGraph;

// GoogleTest builds a fresh fixture for each test, so a parameter or selection changed by one test
// is not carried into the next. Points passed to the window are pixels in the editor's own
// coordinates; the window class turns them into screen positions. Values are read back through the
// host's parameters, not from the editor.
class HostedEditor : public ::testing::Test
{
protected:
    // A fatal assertion only leaves the function it stands in, but GoogleTest then skips the test
    // body, so the tests can use the instance, window and editor without checking them again.
    void SetUp() override
    {
        ASSERT_TRUE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty()) << "needs the test display";
        ASSERT_NE (host.instance, nullptr);
        window = std::make_unique<edtest::HostedEditorWindow> (*host.instance);
        ASSERT_NE (window->editor, nullptr);
        ASSERT_TRUE (window->waitUntilShown());
    }

    // Closes the editor while the plug-in instance it belongs to still exists. It also runs after
    // a failed SetUp, when the pointer may still be null; reset accepts that.
    void TearDown() override { window.reset(); }

    // The hosted parameter only gives a normalised 0 to 1 value. The reference processor's
    // parameter of the same id supplies the range that turns it into real units.
    float plain (const juce::String& id)
    {
        return host.reference.parameters.getParameter (id)->convertFrom0to1 (host.parameter (id)->getValue());
    }

    // The clicks go to the plug-in's own window: on a loaded machine the host
    // sees their effect later than any fixed pause, so wait for it (bounded).
    float plainOnceNear (const juce::String& id, float expected, float tolerance)
    {
        // The result of the wait is dropped on purpose: on a timeout the caller's expectation
        // fails and prints the value actually reached. A tolerance of 0, as used for the toggles,
        // demands an exact match.
        velktest::pumpUntil ([&] { return std::abs (plain (id) - expected) <= tolerance; }, 10000);
        return plain (id);
    }

    // Tests ignore the returned flag and repeat the condition as expectations, which give a better
    // message than a bare timeout.
    static bool soon (const std::function<bool()>& done) { return velktest::pumpUntil (done, 10000); }

    // Runs audio through the plug-in while its editor keeps drawing.
    void play (const std::vector<float>& signal, int ms)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + ms;
        while (juce::Time::getMillisecondCounterHiRes() < end)
        {
            // Audio and message loop take turns on this thread, so without the pump the editor
            // could not repaint between the runs.
            host.runMono (signal);
            velktest::pump (15);
        }
    }

    // Rounds to whole pixels, as the mouse and the screenshots need.
    static juce::Point<int> node (double freq, double gain)
    {
        return {juce::roundToInt (G::xForFrequency (freq)), juce::roundToInt (G::yForGain (gain))};
    }

    // Declared before the window, so it is destroyed after it.
    eqtest::HostedVantor host;
    std::unique_ptr<edtest::HostedEditorWindow> window;
};
} // namespace

TEST_F (HostedEditor, opensAtItsFixedSize)
{
    EXPECT_EQ (window->editor->getWidth(), 1120);
    EXPECT_EQ (window->editor->getHeight(), 790);
    EXPECT_FALSE (window->editor->isResizable());

    const auto image = window->grab ("vantor-default.png");
    ASSERT_TRUE (image.isValid());
    EXPECT_TRUE (edtest::coloursNear (image.getPixelAt (10, 780), G::Palette::background, 2));
    EXPECT_TRUE (edtest::coloursNear (image.getPixelAt (20 + 84, 437), G::bandColour (0), 3));
    const auto n1 = node (80.0, 0.0);
    EXPECT_TRUE (edtest::coloursNear (image.getPixelAt (n1.x - 5, n1.y - 6), G::bandColour (0), 3));
}

TEST_F (HostedEditor, clicksOnBypassAndTheBandTogglesReachTheHost)
{
    window->click ({994 + 50, 23 + 16});
    // Waiting for the first click to arrive keeps the second from being judged against a stale
    // value.
    EXPECT_EQ (plainOnceNear ("bypass", 1.0f, 0.0f), 1.0f);
    window->click ({994 + 50, 23 + 16});
    EXPECT_EQ (plainOnceNear ("bypass", 0.0f, 0.0f), 0.0f);

    window->click ({30 + 2 * 178 + 20, 444 + 12}); // band button 03
    window->click ({162 + 41, 545 + 13});          // ENABLED
    EXPECT_EQ (plainOnceNear ("b3_on", 0.0f, 0.0f), 0.0f);
    // Band 1 must stay on: the ENABLED button acts on the band selected by the click before it.
    EXPECT_EQ (plain ("b1_on"), 1.0f);
    window->click ({396 + 46, 545 + 13}); // DYNAMIC
    EXPECT_EQ (plainOnceNear ("b3_dyn", 1.0f, 0.0f), 1.0f);
}

TEST_F (HostedEditor, draggingNodeOneSetsFrequencyAndGainByTheFormulas)
{
    edtest::GestureRecorder gestures (*host.instance);
    const juce::Point<int> target (700, 200);
    window->drag (node (80.0, 0.0), target);
    // Waits for the last gesture to close, which follows the mouse release. The empty check must
    // come first, since back() on an empty vector is undefined. The recorder falls back to
    // parameter names when a parameter carries no id, hence "Band 1 Gain" here and not "b1_gain".
    soon ([&] { return !gestures.events.empty() && gestures.events.back() == "-Band 1 Gain"; });

    // Expected values come from the whole-pixel target, where the drag's last step lands exactly,
    // so no rounding error enters.
    EXPECT_NEAR (plain ("b1_freq"), G::frequencyForX (target.x), 0.05);
    EXPECT_NEAR (plain ("b1_gain"), G::gainForY (target.y), 0.01);
    ASSERT_FALSE (gestures.events.empty());
    EXPECT_EQ (gestures.events.front(), "+Band 1 Frequency");
    EXPECT_EQ (gestures.events.back(), "-Band 1 Gain");
}

TEST_F (HostedEditor, aWheelStepOverTheGraphMovesOnlyTheSelectedBandsQ)
{
    window->click ({30 + 178 + 20, 444 + 12}); // band 02
    window->moveTo ({500, 330});
    window->xdotool ("click 4", 150); // one step up
    soon ([&] { return plain ("b2_q") > 1.05f; });

    EXPECT_GT (plain ("b2_q"), 1.05f);
    // One step multiplies the starting Q of 1 by exp (50 / 256), about 1.216; the wait above only
    // needs to see that it has moved.
    EXPECT_NEAR (plain ("b2_q"), std::exp (50.0f / 256.0f), 0.01f);
    for (int b : {1, 3, 4, 5, 6})
        EXPECT_NEAR (plain ("b" + juce::String (b) + "_q"), 1.0f, 1e-4) << b;
}

TEST_F (HostedEditor, aKnobClickIsOneGesturePairForTheHost)
{
    edtest::GestureRecorder gestures (*host.instance);
    const auto before = plain ("b1_freq");
    window->click ({27 + 56, 584 + 20 + 30}); // the FREQUENCY knob's dial
    soon ([&] { return gestures.events.size() >= 2; });

    // Comparing the whole list also catches an extra or unclosed gesture, and the value check
    // below shows that a click without movement leaves the frequency alone.
    EXPECT_EQ (gestures.events, (std::vector<juce::String>{"+Band 1 Frequency", "-Band 1 Frequency"}));
    EXPECT_NEAR (plain ("b1_freq"), before, 0.01f);
}

TEST_F (HostedEditor, abResetAndThickAndCrispEndInTheirParameterSets)
{
    // Button centres in the top row: 607, 723 and 944 across, all at height 39.
    const juce::Point<int> thick (536 + 71, 39), reset (690 + 33, 39), ab (906 + 38, 39);
    window->click (thick);
    EXPECT_NEAR (plainOnceNear ("output", -2.5f, 1e-3f), -2.5f, 1e-3f);
    EXPECT_NEAR (plain ("b1_freq"), 85.0f, 0.05f);

    window->click (ab); // B remembers THICK & CRISP
    window->click (reset);
    EXPECT_NEAR (plainOnceNear ("output", 0.0f, 1e-3f), 0.0f, 1e-3f);
    EXPECT_NEAR (plain ("b1_freq"), 80.0f, 0.05f);

    window->click (ab); // back to the remembered settings
    EXPECT_NEAR (plainOnceNear ("output", -2.5f, 1e-3f), -2.5f, 1e-3f);
    EXPECT_NEAR (plain ("b1_freq"), 85.0f, 0.05f);
    EXPECT_NEAR (plain ("b6_shape"), 2.0f, 1e-3f);

    // The other side still holds the reset values, so the frequency goes from 85 back to 80.
    window->click (ab);
    EXPECT_NEAR (plainOnceNear ("b1_freq", 80.0f, 0.05f), 80.0f, 0.05f);
}

TEST_F (HostedEditor, aValueSetByTheHostMovesItsNode)
{
    const auto before = node (650.0, 0.0), after = node (650.0, 12.0);
    auto image = window->grab();
    // Confirms the node is drawn at 0 dB first; otherwise its absence there at the end would prove
    // nothing.
    EXPECT_TRUE (edtest::coloursNear (image.getPixelAt (before.x - 5, before.y - 6), G::bandColour (2), 3));

    auto* gain = host.parameter ("b3_gain");
    gain->setValueNotifyingHost (host.reference.parameters.getParameter ("b3_gain")->convertTo0to1 (12.0f));
    soon ([&]
          {
              // Each poll takes a new screenshot into the outer variable, so the checks below
              // judge the same picture that ended the wait.
              image = window->grab();
              return edtest::coloursNear (image.getPixelAt (after.x - 5, after.y - 6), G::bandColour (2), 3);
          });

    EXPECT_TRUE (edtest::coloursNear (image.getPixelAt (after.x - 5, after.y - 6), G::bandColour (2), 3));
    EXPECT_FALSE (edtest::coloursNear (image.getPixelAt (before.x - 5, before.y - 6), G::bandColour (2), 3));
}

TEST_F (HostedEditor, screenshotWithBandThreeDynamicBothFiltersAndTheAnalyserRunning)
{
    for (auto id : {"b3_dyn", "hp_on", "lp_on"})
        host.set (id, 1.0f);
    host.set ("b3_gain", 4.0f);
    host.set ("b3_threshold", -40.0f);
    host.set ("hp_freq", 60.0f);
    host.set ("lp_freq", 12000.0f);
    window->click ({30 + 2 * 178 + 20, 444 + 12});

    // A fixed seed gives the same noise on every run, spread evenly between -0.25 and 0.25. That
    // is about -17 dB RMS, far above the -40 threshold set for band 3.
    juce::Random random (7);
    std::vector<float> noise (4096);
    for (auto& s : noise)
        s = random.nextFloat() * 0.5f - 0.25f;
    play (noise, 1200);

    const auto image = window->grab ("vantor-band3-dynamic-filters-analyser.png");
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (window->editor->getWidth(), 1120);
    // The band 3 card says DYN in its colour and its meter moved.
    bool meterMoved = false;
    // Scans eight pixels, x 388 to 395, along one row of the third card; a single one in the
    // band's colour is enough.
    for (int x = 20 + 2 * 178 + 12; x < 20 + 2 * 178 + 20; ++x)
        meterMoved = meterMoved || edtest::coloursNear (image.getPixelAt (x, 511), G::bandColour (2), 4);
    EXPECT_TRUE (meterMoved);
}
