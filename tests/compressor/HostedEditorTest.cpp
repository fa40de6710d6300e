// The built VELK TORVIK bundle in JUCE's VST3 hosting with its panel in a
// window under Xvfb: size, the needle pinned by a loud signal, the IN toggle
// clicked with xdotool darkening the lamp.

#include "../eq/HostedEditorWindow.h"
#include "Editor.h"
#include "PluginLoading.h"

namespace
{
class HostedTorvikEditor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty()) << "needs the test display";
        juce::String error;
        plugin = velktest::loadVst3 (juce::File (TORVIK_BUNDLE), 48000.0, 512, error);
        ASSERT_NE (plugin, nullptr) << error;
        window = std::make_unique<edtest::HostedEditorWindow> (*plugin);
        ASSERT_NE (window->editor, nullptr);
        ASSERT_TRUE (window->waitUntilShown());
    }

    void TearDown() override
    {
        window.reset();
        plugin.reset();
    }

    juce::AudioProcessorParameter& parameter (const juce::String& name)
    {
        for (auto* p : plugin->getParameters())
            if (p->getName (100) == name)
                return *p;
        throw std::runtime_error ("no parameter");
    }

    // A steady sine through the plug-in while its panel keeps drawing.
    void play (float amplitude, int ms)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        const auto end = juce::Time::getMillisecondCounterHiRes() + ms;
        double phase = 0.0;
        while (juce::Time::getMillisecondCounterHiRes() < end)
        {
            for (int i = 0; i < 512; ++i, phase += 2.0 * juce::MathConstants<double>::pi * 1000.0 / 48000.0)
                for (int c = 0; c < 2; ++c)
                    buffer.setSample (c, i, amplitude * (float)std::sin (phase));
            plugin->processBlock (buffer, midi);
            velktest::pump (10);
        }
    }

    static juce::Point<int> onNeedle (float shown, float q)
    {
        const auto a = velktorvik::Editor::needleAngle (shown);
        return juce::Point<float> (210.0f + q * std::sin (a), 213.0f - q * std::cos (a))
            .transformedBy (velktorvik::Editor::meterTransform())
            .toInt();
    }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::unique_ptr<edtest::HostedEditorWindow> window;
};

const juce::Colour needle (0xff873c2b);
} // namespace

TEST_F (HostedTorvikEditor, opensAtItsFixedSizeAndALoudSignalPinsTheNeedleRight)
{
    EXPECT_EQ (window->editor->getWidth(), 420);
    EXPECT_EQ (window->editor->getHeight(), 650);
    EXPECT_FALSE (window->editor->isResizable());

    parameter ("Threshold").setValueNotifyingHost (0.0f); // -40 dB
    parameter ("Ratio").setValueNotifyingHost (1.0f);     // 10:1
    play (1.0f, 1500);

    const auto image = window->grab();
    ASSERT_TRUE (image.isValid());
    const auto right = onNeedle (20.0f, 80.0f);
    EXPECT_TRUE (edtest::coloursNear (image.getPixelAt (right.x, right.y), needle, 60));
    EXPECT_TRUE (edtest::coloursNear (image.getPixelAt (108, 605), juce::Colour (0xffffcc66), 3));
}

TEST_F (HostedTorvikEditor, screenshotsInAndOutWithTheNeedleMidScale)
{
    // About 10 dB of reduction on the measured 4:1 curve: a 0 dBFS sine against a +6 dB threshold.
    parameter ("Threshold").setValueNotifyingHost ((40.0f + 6.0f) / 55.0f);
    play (1.0f, 1500);
    auto image = window->grab ("torvik-in.png");
    ASSERT_TRUE (image.isValid());

    // COMPRESSOR IN clicked as a user would: the lamp goes dark brown.
    // Grabbed as soon as the lamp goes out, while the needle is still on its
    // way down.
    window->moveTo ({135 + 20, 590 + 15});
    window->xdotool ("click 1", 0);
    EXPECT_TRUE (velktest::pumpUntil ([this] { return parameter ("Compressor In").getValue() < 0.5f; }, 10000));
    const juce::Colour darkLamp (0xff59452b);
    EXPECT_TRUE (velktest::pumpUntil (
        [&]
        {
            image = window->grab();
            return edtest::coloursNear (image.getPixelAt (108, 605), darkLamp, 3);
        },
        5000));
    edtest::keepArtefact (image, "torvik-out.png");
}
