// Slot moves while the engine is the device's callback, against the JACK
// server of scripts/test.sh.

#include "RackRig.h"
#include "TestSkip.h"

#include <gtest/gtest.h>

using racktest::Answers;

namespace
{
// Runs an engine without rack workers as the callback of a real device, with two different
// plug-ins in slots 0 and 1 of channel 6. The slots are filled before audio starts, so each test
// begins with a settled rack and a running callback.
class DeviceSwap : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (juce::SystemStats::getEnvironmentVariable ("JACK_DEFAULT_SERVER", {}).isEmpty())
            VELK_SKIP_OUTSIDE_CI() << "needs the JACK server of scripts/test.sh";

        gain = racktest::addToKnownList (*engine, "VelkTestGain");
        mono = racktest::addToKnownList (*engine, "VelkTestMono");
        load (gain, 0);
        load (mono, 1);

        // The same call starts and stops audio, depending on the state passed in. Errors are
        // collected so that a failed start can say why.
        engine->pressStartStop (state, [this] (const juce::String& e) { errors.add (e); });
        ASSERT_TRUE (state.audioRunning) << errors.joinIntoString ("\n");
    }

    void TearDown() override
    {
        // Pressed only while audio runs, since a press in the stopped state would start it again.
        if (state.audioRunning)
            engine->pressStartStop (state, {});
    }

    void load (const juce::String& id, int slot)
    {
        Answers answers;
        engine->loadChannelPlugin (6, slot, id, answers.add());
        ASSERT_TRUE (answers.waitFor (1));
    }

    std::shared_ptr<ConsoleAudioEngine> engine = std::make_shared<ConsoleAudioEngine> (0);
    ConsoleAudioEngine::AudioButtonState state;
    juce::StringArray errors;
    juce::String gain, mono;
};
} // namespace

TEST_F (DeviceSwap, thePlayingCallbackPerformsTheMove)
{
    // Held from before the move, so the checks below compare the instances themselves and not just
    // their names: the same two objects must have changed places.
    const auto a = engine->slotInstance ("channel", 6, 0);
    const auto b = engine->slotInstance ("channel", 6, 1);

    Answers answers;
    engine->swapRackSlots ("channel", 6, 0, 1, answers.add());
    // Waiting also pumps the message loop, through which the answer arrives.
    ASSERT_TRUE (answers.waitFor (1, 5000));
    EXPECT_TRUE ((bool)answers.values[0]);
    EXPECT_EQ (engine->slotInstance ("channel", 6, 0), b);
    EXPECT_EQ (engine->slotInstance ("channel", 6, 1), a);
}

TEST_F (DeviceSwap, aSlotReplacedBeforeTheMoveIsPerformedMakesItFail)
{
    // A registered callback whose device stopped playing: the request waits
    // for the engine timer, so a load can land in between.
    engine->getDeviceManager().getCurrentAudioDevice()->stop();
    const auto before1 = engine->slotInstance ("channel", 6, 1);

    Answers answers;
    engine->swapRackSlots ("channel", 6, 0, 1, answers.add());
    // No answer yet proves that the request is still pending; otherwise the replacement below
    // would land after the move and test nothing.
    EXPECT_EQ (answers.values.size(), 0);

    std::unique_ptr<juce::AudioPluginInstance> replacement;
    {
        juce::String error;
        juce::VST3PluginFormat format;
        replacement = format.createInstanceFromDescription (racktest::describeBundle ("VelkTestGain"), 48000.0, 512, error);
        ASSERT_NE (replacement, nullptr) << error;
    }

    // The instance is prepared before it goes into the slot, as the engine may process it from
    // then on.
    ASSERT_TRUE (engine->preparePluginInstance (*replacement));
    // Taken before the move into the slot empties the unique_ptr; used only to compare addresses.
    const auto* replacementPointer = replacement.get();
    engine->installInSlot (engine->channelSlots[6][0], std::move (replacement));

    ASSERT_TRUE (answers.waitFor (1, 5000));
    // The swap was asked for with the old instance in slot 0, so it must report failure and change
    // nothing: slot 0 keeps the replacement and slot 1 its own plug-in.
    EXPECT_FALSE ((bool)answers.values[0]);
    EXPECT_EQ (engine->slotInstance ("channel", 6, 0).get(), replacementPointer);
    EXPECT_EQ (engine->slotInstance ("channel", 6, 1), before1);
}
