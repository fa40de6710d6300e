// The built bundle as a host sees it: identity, buses, parameters, host state
// and a real-time-safe process call.
#include "TorvikBundle.h"
#include "AllocationCounter.h"

using namespace torviktest;

namespace
{
TEST (TorvikBundleIdentity, DescribesItselfAsTheBusCompressor)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundleFolder().getFullPathName());
    // Fatal on failure, because the first entry is dereferenced next.
    ASSERT_EQ (found.size(), 1);

    const auto& d = *found.getFirst();
    EXPECT_EQ (d.name, "VELK TORVIK");
    EXPECT_EQ (d.manufacturerName, "Velk Audio Solution");
    EXPECT_EQ (d.version, "1.0.2");
    EXPECT_EQ (d.category, "Fx");
    EXPECT_FALSE (d.isInstrument);
    EXPECT_EQ (d.numInputChannels, 2);
    EXPECT_EQ (d.numOutputChannels, 2);
    EXPECT_TRUE (bundleFolder().getFileName() == "VELK TORVIK.vst3");
}

// Gives tests access to the plug-in's own state inside the wrapper's. Reading unwraps the host's
// XML and setting wraps a block the same way, so a test can edit the inner XML and hand it back
// through the ordinary host call.
class TorvikHosted : public TorvikBundle
{
protected:
    // The plug-in's own state block, out of the host's VST3 wrapper.
    juce::MemoryBlock componentState()
    {
        juce::MemoryBlock hostState;
        plugin->getStateInformation (hostState);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int)hostState.getSize());
        juce::MemoryBlock block;

        // The wrapper's XML keeps the plug-in's block as base64 text under IComponent. If the XML
        // or that child is absent, the block stays empty and callers see it as a null XML.
        if (xml != nullptr)
            if (auto* component = xml->getChildByName ("IComponent"))
                block.fromBase64Encoding (component->getAllSubText());

        return block;
    }

    // Null when the block is empty or does not hold XML in JUCE's binary form, so callers check it
    // before they edit or compare.
    std::unique_ptr<juce::XmlElement> componentXml()
    {
        const auto block = componentState();
        return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int)block.getSize());
    }

    // Hands the plug-in a state block as a host restoring a project would.
    void setComponentState (const juce::MemoryBlock& block)
    {
        // Mirrors componentState: the same child name and the same base64 form, or the bytes would
        // not reach the plug-in.
        juce::XmlElement hostState ("VST3PluginState");
        hostState.createNewChildElement ("IComponent")->addTextElement (block.toBase64Encoding());
        juce::MemoryBlock data;
        juce::AudioProcessor::copyXmlToBinary (hostState, data);
        plugin->setStateInformation (data.getData(), (int)data.getSize());
    }

    void setComponentXml (const juce::XmlElement& xml)
    {
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (xml, block);
        setComponentState (block);
    }

    static double valueOf (const juce::XmlElement& state, const juce::String& id)
    {
        for (auto* param : state.getChildWithTagNameIterator ("PARAM"))
            if (param->getStringAttribute ("id") == id)
                return param->getDoubleAttribute ("value");

        // NaN equals nothing and lies near nothing, so a missing id fails the comparison at the
        // caller instead of passing as 0.
        return std::numeric_limits<double>::quiet_NaN();
    }

    // Sends pending parameter changes through with one silent block. Unlike settle it does not
    // restart the plug-in, which is enough for tests that read only stored values and not audio.
    void deliverParameters()
    {
        juce::AudioBuffer<float> silence (2, blockSize);
        silence.clear();
        juce::MidiBuffer midi;
        plugin->processBlock (silence, midi);
    }
};

TEST_F (TorvikHosted, ReportsItsProcessingTraits)
{
    EXPECT_EQ (plugin->getName(), "VELK TORVIK");
    EXPECT_EQ (plugin->getLatencySamples(), 0);
    EXPECT_EQ (plugin->getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    EXPECT_TRUE (plugin->hasEditor());
    ASSERT_EQ (plugin->getBusCount (true), 1);
    ASSERT_EQ (plugin->getBusCount (false), 1);
    EXPECT_EQ (plugin->getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (plugin->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (plugin->getChannelLayoutOfBus (true, 0), juce::AudioChannelSet::stereo());
    EXPECT_EQ (plugin->getChannelLayoutOfBus (false, 0), juce::AudioChannelSet::stereo());
}

TEST_F (TorvikHosted, AcceptsOnlyMatchingMonoOrStereoLayouts)
{
    using Set = juce::AudioChannelSet;
    // Each row pairs an input and an output layout with the expected answer. The two mixed rows
    // matter as much as the surround one: mono and stereo are each accepted, but not in
    // combination.
    const struct
    {
        Set in, out;
        bool accepted;
    } cases[] = {
        {Set::mono(), Set::mono(), true},
        {Set::stereo(), Set::stereo(), true},
        {Set::mono(), Set::stereo(), false},
        {Set::stereo(), Set::mono(), false},
        {Set::create5point1(), Set::create5point1(), false},
    };

    plugin->releaseResources();

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        // This only asks whether the layout would be accepted and does not apply it, so the rows
        // do not influence each other.
        EXPECT_EQ (plugin->checkBusesLayoutSupported (layout), c.accepted) << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

// An empty choices list marks a parameter whose value texts are not checked.
struct ParameterRow
{
    const char* name;
    float defaultNormalised;
    std::vector<const char*> choices;
};

TEST_F (TorvikHosted, PublishesTheTenParametersInOrder)
{
    // Defaults are normalised. Threshold 30 / 55 is -10 dB in the range -40 to 15, Attack 0.8 is
    // index 4 of 0 to 5, and Ratio 0.5 is index 1 of 0 to 2.
    const ParameterRow rows[] = {
        {"Threshold", 30.0f / 55.0f, {}},
        {"Make-up", 0.0f, {}},
        {"Attack", 0.8f, {"0.1 ms", "0.3 ms", "1 ms", "3 ms", "10 ms", "30 ms"}},
        {"Release", 1.0f, {"0.1 s", "0.3 s", "0.6 s", "1.2 s", "Auto"}},
        {"Ratio", 0.5f, {"2:1", "4:1", "10:1"}},
        {"SC Filter", 0.0f, {}},
        {"Mix", 1.0f, {}},
        {"Trim", 0.5f, {}},
        {"Compressor In", 1.0f, {}},
        {"Reference Beta", 1.0f, {}},
    };

    const auto& params = plugin->getParameters();
    // At least ten, not exactly ten: the test fixes the order of the first ten and lets a host
    // list more after them.
    ASSERT_GE (params.size(), 10);

    for (int i = 0; i < 10; ++i)
    {
        const auto& row = rows[i];
        auto& p = *params[i];
        EXPECT_EQ (p.getName (100), row.name);
        EXPECT_NEAR (p.getDefaultValue(), row.defaultNormalised, 1e-6) << row.name;
        EXPECT_NEAR (p.getValue(), row.defaultNormalised, 1e-6) << row.name;
        EXPECT_EQ (p.getLabel(), "") << row.name;

        const auto count = (int)row.choices.size();

        // Choice c sits at c / (count - 1), so "3 ms", index 3 of six, is asked for at 0.6. With
        // no choices the loop does not run and the division is never reached.
        for (int c = 0; c < count; ++c)
            EXPECT_EQ (p.getText ((float)c / (float)(count - 1), 100), row.choices[(size_t)c]) << row.name;
    }

    EXPECT_EQ (params[2]->getCurrentValueAsText(), "10 ms");
    EXPECT_EQ (params[3]->getCurrentValueAsText(), "Auto");
    EXPECT_EQ (params[4]->getCurrentValueAsText(), "4:1");
}

TEST_F (TorvikHosted, StateRoundTripsIntoAFreshInstance)
{
    // Each value differs from its parameter's default, so a parameter that failed to restore would
    // show up in the fresh instance.
    set ("Threshold", -22.5);
    set ("Make-up", 4.25);
    set ("Attack", 1);
    set ("Release", 2);
    set ("Ratio", 2);
    set ("SC Filter", 120);
    set ("Mix", 60);
    set ("Trim", -3.5);
    set ("Compressor In", 0);
    set ("Reference Beta", 0);
    deliverParameters();

    const auto saved = componentState();
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int)saved.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "Parameters");
    EXPECT_EQ (xml->getNumChildElements(), 10);

    // Loads a new instance over the old one. The state was copied out beforehand, so nothing but
    // the saved block carries the settings across.
    SetUp();
    setComponentState (saved);
    const auto restored = componentXml();
    ASSERT_NE (restored, nullptr);

    const std::pair<const char*, double> expected[] = {
        {"threshold", -22.5}, {"makeup", 4.25}, {"attack", 1},  {"release", 2}, {"ratio", 2},
        {"hpf", 120},         {"mix", 60},      {"trim", -3.5}, {"in", 0},      {"reference", 0},
    };

    // The tolerance leaves room for the trip through normalised float values.
    for (const auto& [id, value] : expected)
        EXPECT_NEAR (valueOf (*restored, id), value, 1e-4) << id;
}

TEST_F (TorvikHosted, OldStatesWithoutTheReferenceModeOpenWithItOff)
{
    // The reference mode is left at its default, on, so the state taken here stores it as 1.
    set ("Threshold", -30);
    deliverParameters();
    auto xml = componentXml();
    ASSERT_NE (xml, nullptr);

    // Stored "on" restores on, over a plug-in that had it off.
    set ("Reference Beta", 0);
    deliverParameters();
    setComponentXml (*xml);
    EXPECT_EQ (valueOf (*componentXml(), "reference"), 1.0);

    // Missing restores off, over a plug-in that had it on; the rest restores.
    for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
        if (param->getStringAttribute ("id") == "reference")
        {
            // Removing the element also deletes it, so the loop must stop here; the iterator still
            // points at it and could not move on.
            xml->removeChildElement (param, true);
            break;
        }

    // A fresh instance starts with the mode on. Reading 0 afterwards therefore proves that a
    // missing entry switches it off and is not merely ignored.
    SetUp();
    setComponentXml (*xml);
    const auto restored = componentXml();
    EXPECT_EQ (valueOf (*restored, "reference"), 0.0);
    EXPECT_NEAR (valueOf (*restored, "threshold"), -30.0, 1e-4);
}

TEST_F (TorvikHosted, ForeignOrDamagedStatesChangeNothing)
{
    set ("Threshold", -25);
    set ("Ratio", 0);
    deliverParameters();
    const auto before = componentXml();
    ASSERT_NE (before, nullptr);

    // Both copies keep a complete, well-formed parameter list and differ from a valid state in the
    // root tag. The second tag begins with the plug-in's own, so matching by prefix alone would be
    // caught.
    auto foreign = std::make_unique<juce::XmlElement> (*before);
    foreign->setTagName ("Vantor");
    auto lookalike = std::make_unique<juce::XmlElement> (*before);
    lookalike->setTagName ("ParametersOld");

    for (auto* xml : {foreign.get(), lookalike.get()})
    {
        // Overwrites the values with 1, unlike the -25 and 0 set above, so a state that was
        // wrongly accepted would change the comparison.
        for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
            param->setAttribute ("value", 1);

        setComponentXml (*xml);
        // With false, attribute order counts too, so the state must come back in the same form.
        EXPECT_TRUE (componentXml()->isEquivalentTo (before.get(), false)) << xml->getTagName();
    }

    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    juce::Random random (3);
    juce::MemoryBlock garbage (4096);

    for (size_t i = 0; i < garbage.getSize(); ++i)
        garbage[i] = (char)random.nextInt (256);

    setComponentState (garbage);
    EXPECT_TRUE (componentXml()->isEquivalentTo (before.get(), false));

    // A truncated state of our own is garbage too.
    juce::MemoryBlock truncated;
    juce::AudioProcessor::copyXmlToBinary (*before, truncated);
    // The start of the block stays intact and the XML text breaks off, which gets further into the
    // reading than random bytes would.
    truncated.setSize (truncated.getSize() / 2);
    setComponentState (truncated);
    EXPECT_TRUE (componentXml()->isEquivalentTo (before.get(), false));
}

TEST_F (TorvikHosted, RootTagIsMatchedIgnoringCase)
{
    auto xml = componentXml();
    ASSERT_NE (xml, nullptr);
    xml->setTagName ("PARAMETERS");

    for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
        if (param->getStringAttribute ("id") == "threshold")
            param->setAttribute ("value", -33.0);

    // Only the case of the tag differs from a valid state. The threshold of -33 is not the
    // default, so finding it shows that the state was taken.
    setComponentXml (*xml);
    EXPECT_NEAR (valueOf (*componentXml(), "threshold"), -33.0, 1e-4);
}

// JUCE 7.0.5's VST3 client wrapper copies each input bus's channel mapping
// (a small std::vector) by value in every process call, before our
// processBlock runs: one allocation and one free per call, made inside the
// plug-in module. No bus layout avoids it (the copy is taken for every input
// bus, active or not) and no wrapper setting switches it off. Our
// processBlock adds none, and the host calling it none either.
constexpr std::size_t wrapperAllocationsPerCall = 1;

TEST_F (TorvikHosted, ProcessingAddsNoAllocationToTheWrapper)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    juce::Random random (11);

    auto fill = [&]
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int n = 0; n < blockSize; ++n)
                buffer.setSample (ch, n, random.nextFloat() - 0.5f);
    };

    fill();
    // One block runs uncounted, so work done only on the first call is not charged to the blocks
    // measured below.
    plugin->processBlock (buffer, midi);

    for (int i = 0; i < 200; ++i)
    {
        // Ten changes over the 200 blocks: Threshold climbs from -30 to -12 dB in 2 dB steps,
        // Reference Beta alternates and Release passes through its five choices twice. They are
        // made before the counter exists, so the block that receives them is measured but the
        // setting itself is not.
        if (i % 20 == 0)
        {
            set ("Threshold", -30 + i / 10);
            set ("Reference Beta", (i / 20) % 2);
            set ("Release", (i / 20) % 5);
        }

        fill();
        velktest::ScopedAllocationCounter counter;
        plugin->processBlock (buffer, midi);
        // Allocations inside the plug-in module are tallied apart from those of the host side.
        // Exact equality means that the wrapper's share going away would fail here as well, and
        // the constant would then need to change.
        ASSERT_EQ (counter.pluginCount(), wrapperAllocationsPerCall) << "block " << i;
        ASSERT_EQ (counter.pluginFrees(), wrapperAllocationsPerCall) << "block " << i;
        ASSERT_EQ (counter.count(), 0u) << "block " << i;
        ASSERT_EQ (counter.frees(), 0u) << "block " << i;
    }
}
} // namespace
