// Remote commands on hosted plug-ins: the project's VELK VANTOR bundle through
// JUCE's VST3 hosting in a channel slot, its parameters set inside a change
// gesture and listed in the published state; bypass of a held slot.

#include "InProcessPlugin.h"
#include "PluginLoading.h"
#include "RemoteConsoleFixture.h"

#include <gtest/gtest.h>

namespace
{
// What the host side sees of one parameter: gestures and values in order.
struct ParameterEvents final : juce::AudioProcessorParameter::Listener
{
    // Formats to two decimals, so a normalised 0.25 is recorded as "value 0.25" and a whole
    // gesture can be compared as one string. The parameter index is ignored, so attaching one
    // instance to several parameters would mix their events.
    void parameterValueChanged (int, float value) override { events.add ("value " + juce::String (value, 2)); }
    void parameterGestureChanged (int, bool starting) override { events.add (starting ? "begin" : "end"); }
    juce::StringArray events;
};

// Indices in the commands and the model count from zero: the bundle sits in strip 4, slot 1. Slots
// 0 and 2 start empty, and the tests below rely on that.
class RemotePluginCommands : public velktest::RemoteConsoleTest
{
protected:
    void SetUp() override
    {
        RemoteConsoleTest::SetUp();
        juce::String error;
        auto vantor = velktest::loadVst3 (juce::File (VELK_VANTOR_BUNDLE), 48000.0, 512, error);
        // A fatal failure here ends SetUp and GoogleTest then skips the test body, so the tests
        // may use the instance without checking it for null again.
        ASSERT_NE (vantor, nullptr) << error;
        // The move hands the plug-in to the engine and leaves the local pointer empty, which is
        // why the instance is looked up again through the slot.
        engine().installInSlot (engine().channelSlots[4][1], std::move (vantor));
        instance = engine().slotInstance ("channel", 4, 1);
        ASSERT_NE (instance, nullptr);
    }

    // Shared with the engine, so the parameters a test points into stay alive while the fixture
    // holds this.
    std::shared_ptr<juce::AudioPluginInstance> instance;
};
} // namespace

TEST_F (RemotePluginCommands, aParameterIsSetInsideOneGestureAndShowsInTheState)
{
    const auto& parameters = instance->getParameters();
    // Parameter 2 is used below, so the bundle needs at least three.
    ASSERT_GT (parameters.size(), 2);
    auto* p = parameters[2];
    ParameterEvents seen;
    p->addListener (&seen);

    run (R"({"type":"parameter","kind":"channel","index":4,"slot":1,"parameter":2,"value":0.25})");
    // The listener is a local object. It is removed before any ASSERT that could leave the test
    // early, otherwise the parameter would keep a pointer to a dead object.
    p->removeListener (&seen);

    // Comparing the joined string checks order and count together: a second value, a missing end
    // or a value outside the gesture would all change it.
    EXPECT_EQ (seen.events.joinIntoString (","), "begin,value 0.25,end");
    EXPECT_NEAR (p->getValue(), 0.25f, 1e-6);

    // The selection names the slot whose parameters the state lists.
    run (R"({"type":"select","kind":"channel","index":4,"slot":1})");
    const auto state = json ("/api/state");
    const auto& list = state["parameters"];
    // One record per parameter, so a position in the list is also the parameter's index in the
    // plug-in.
    ASSERT_EQ (list.size(), parameters.size());

    const auto& record = list[2];
    juce::StringArray keys;

    for (const auto& property : record.getDynamicObject()->getProperties())
        keys.add (property.name.toString());

    // A DynamicObject keeps its properties in the order they were added, so this pins the order of
    // the keys as well as their names.
    EXPECT_EQ (keys.joinIntoString (","), "index,name,value,text,label,steps,automatable");
    EXPECT_EQ ((int)record["index"], 2);
    EXPECT_EQ (record["name"].toString(), p->getName (80));
    EXPECT_NEAR ((double)record["value"], 0.25, 1e-6);
    EXPECT_EQ (record["text"].toString(), p->getCurrentValueAsText());
    EXPECT_TRUE ((bool)record["automatable"]);
    EXPECT_EQ (state["strips"]["channel"][4]["plugins"][1].toString(), instance->getName());
    EXPECT_EQ (state["strips"]["channel"][4]["plugins"][0].toString(), "");
}

TEST_F (RemotePluginCommands, aParameterPastTheCountOrNotAutomatableIsDropped)
{
    // Valid indices run from 0 to count - 1, so the count itself is the first one past the end.
    const int count = instance->getParameters().size();
    // Parameter 0 is the witness: an index that was reset to zero instead of being dropped would
    // show up here as 0.9.
    const auto before = instance->getParameters()[0]->getValue();
    run ("{\"type\":\"parameter\",\"kind\":\"channel\",\"index\":4,\"slot\":1,\"parameter\":" + juce::String (count) + ",\"value\":0.9}");
    EXPECT_EQ (instance->getParameters()[0]->getValue(), before);

    // None of the project's plug-ins has a parameter a host may not automate:
    // an in-process plug-in holds one of each kind.
    std::vector<std::unique_ptr<juce::AudioProcessorParameter>> parameters;
    // The order of the three push_back calls fixes the indices used in the commands: 0 is not
    // automatable, 1 is a meta parameter, 2 is a plain one as the control.
    parameters.push_back (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID ("fixed", 1), "Fixed",
                                                                       juce::NormalisableRange<float> (0.0f, 1.0f), 0.2f,
                                                                       juce::AudioParameterFloatAttributes().withAutomatable (false)));
    parameters.push_back (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID ("meta", 1), "Meta",
                                                                       juce::NormalisableRange<float> (0.0f, 1.0f), 0.2f,
                                                                       juce::AudioParameterFloatAttributes().withMeta (true)));
    parameters.push_back (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID ("plain", 1), "Plain",
                                                                       juce::NormalisableRange<float> (0.0f, 1.0f), 0.2f));
    engine().installInSlot (engine().channelSlots[4][2], std::make_unique<velktest::InProcessPlugin> ("Fixture", std::move (parameters)));
    const auto fixture = engine().slotInstance ("channel", 4, 2);

    // All three commands travel in one array. The two that are dropped come first, so the change
    // to parameter 2 also shows that a dropped command does not end the batch.
    run (R"([{"type":"parameter","kind":"channel","index":4,"slot":2,"parameter":0,"value":0.9},
             {"type":"parameter","kind":"channel","index":4,"slot":2,"parameter":1,"value":0.9},
             {"type":"parameter","kind":"channel","index":4,"slot":2,"parameter":2,"value":0.9}])");

    // The range is 0 to 1, so the normalised value equals the plain default of 0.2 and can be
    // compared directly.
    EXPECT_FLOAT_EQ (fixture->getParameters()[0]->getValue(), 0.2f) << "not automatable";
    EXPECT_FLOAT_EQ (fixture->getParameters()[1]->getValue(), 0.2f) << "meta";
    EXPECT_FLOAT_EQ (fixture->getParameters()[2]->getValue(), 0.9f);

    run (R"({"type":"select","kind":"channel","index":4,"slot":2})");
    const auto state = json ("/api/state");
    const auto& list = state["parameters"];
    ASSERT_EQ (list.size(), 3);
    EXPECT_FALSE ((bool)list[0]["automatable"]);
    // A meta parameter is listed as not automatable, in line with its command being dropped above.
    EXPECT_FALSE ((bool)list[1]["automatable"]);
    EXPECT_TRUE ((bool)list[2]["automatable"]);
}

TEST_F (RemotePluginCommands, bypassSwitchesAHeldSlotOnly)
{
    run (R"([{"type":"nativeBypass","kind":"channel","index":4,"slot":1,"on":true},
             {"type":"nativeBypass","kind":"channel","index":4,"slot":2,"on":true},
             {"type":"nativeBypass","kind":"channel","index":4,"slot":3,"on":1}])");

    // Bypass is held twice, in the model's strip and in the mix flag read with load(). Both have
    // to follow the command, and both have to stay clear for the empty slot.
    EXPECT_TRUE (m.strips[4].bypass[1]);
    EXPECT_TRUE (mix().channelSlotBypass[4][1].load());
    EXPECT_FALSE (m.strips[4].bypass[2]) << "empty slot";
    EXPECT_FALSE (mix().channelSlotBypass[4][2].load());

    run (R"({"type":"nativeBypass","kind":"channel","index":4,"slot":1,"on":false})");
    EXPECT_FALSE (mix().channelSlotBypass[4][1].load());
}
