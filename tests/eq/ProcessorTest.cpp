/*
 * Tests the processor directly, without a plug-in wrapper: its parameter table, its bus rules, its
 * saved state and its presets. Most tests write values through the parameters or a state block and
 * read them back in plain units from the parameter tree. The table test fixes ids, order, ranges
 * and defaults, and the later tests rely on those, for instance on 220 as the frequency band 2
 * falls back to. Almost no audio is processed here; one short block at the end shows that a
 * damaged state leaves the signal path working.
 */
#include "VantorParameters.h"
#include "VantorProcessor.h"

#include <gtest/gtest.h>

namespace
{
float plain (VantorProcessor& p, const juce::String& id)
{
    // Reads the tree's atomic copy, which holds the value in the parameter's own units, or the
    // index for a choice and 0 or 1 for a switch.
    return p.parameters.getRawParameterValue (id)->load();
}

void setPlain (VantorProcessor& p, const juce::String& id, float value)
{
    // The parameter accepts only normalised values, so the plain one goes through its range first
    // and snaps to the step. An unknown id gives a null pointer here, so id must exist.
    auto* parameter = p.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// Expected range of one band parameter. A skew below 1 gives the low end more of the travel: with
// a range of 20 to 20000 and skew 0.25, the middle position is 20 + 19980 * 0.5^4 = 1268.75.
struct FloatRow
{
    const char* suffixOrId;
    const char* name;
    float minimum, maximum, defaultValue, skew;
};
} // namespace

TEST (VantorParameters, NinetyTwoParametersInLayoutOrderWithTheirRangesAndDefaults)
{
    VantorProcessor processor;
    const auto& list = processor.getParameters();
    ASSERT_EQ (list.size(), 92);

    const auto ids = VantorParameters::allParameterIds();
    // The position in the list has to match the id table, because the state test pairs saved
    // children with ids by index.
    for (int i = 0; i < list.size(); ++i)
        EXPECT_EQ (dynamic_cast<juce::RangedAudioParameter*> (list[i])->paramID, ids[i]);

    // Each band has 14 parameters, so band 1 fills 0 to 13 and band 6 ends at 6 * 14 - 1 = 83.
    // Eight global ones follow, from 84 to 91.
    EXPECT_EQ (ids[0], "b1_freq");
    EXPECT_EQ (ids[13], "b1_shape");
    EXPECT_EQ (ids[83], "b6_shape");
    EXPECT_EQ (ids[84], "hp_on");
    EXPECT_EQ (ids[91], "bypass");

    const FloatRow bandFloats[] = {
        {"gain", "Gain", -18, 18, 0, 1},
        {"q", "Q", 0.1f, 18, 1, 0.4f},
        {"threshold", "Threshold", -72, 0, -24, 1},
        {"range", "Range", -18, 18, -6, 1},
        {"attack", "Attack", 0.1f, 200, 10, 0.4f},
        {"release", "Release", 5, 2000, 150, 0.4f},
        {"ratio", "Ratio", 1, 20, 4, 0.5f},
        {"knee", "Knee", 0, 24, 6, 1},
    };
    const float frequencies[] = {80, 220, 650, 1800, 4800, 11000};

    // The ASSERT inside leaves just this lambda, so a missing parameter is reported and the
    // remaining ones are still checked.
    const auto checkFloat = [&processor] (const juce::String& id, const juce::String& name, float lo, float hi, float def, float skew)
    {
        SCOPED_TRACE (id.toStdString());
        auto* p = dynamic_cast<juce::AudioParameterFloat*> (processor.parameters.getParameter (id));
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getName (100), name);
        EXPECT_EQ (p->getVersionHint(), 1);
        EXPECT_FLOAT_EQ (p->range.start, lo);
        EXPECT_FLOAT_EQ (p->range.end, hi);
        EXPECT_FLOAT_EQ (p->range.interval, 0.001f);
        EXPECT_FLOAT_EQ (p->range.skew, skew);
        EXPECT_FALSE (p->range.symmetricSkew);
        // The cast reaches getDefaultValue through the base class, where it is public. The default
        // is stored normalised, and the way back through the skew rounds in float, hence the
        // tolerance.
        EXPECT_NEAR (p->convertFrom0to1 (static_cast<juce::AudioProcessorParameter*> (p)->getDefaultValue()), def, 1e-3);
        EXPECT_NEAR (p->get(), def, 1e-3);
        EXPECT_EQ (p->getLabel(), "");
    };

    for (int b = 1; b <= 6; ++b)
    {
        const auto prefix = "Band " + juce::String (b) + " ";
        const auto id = [b] (const char* s) { return "b" + juce::String (b) + "_" + s; };
        checkFloat (id ("freq"), prefix + "Frequency", 20, 20000, frequencies[b - 1], 0.25f);
        for (const auto& row : bandFloats)
            checkFloat (id (row.suffixOrId), prefix + row.name, row.minimum, row.maximum, row.defaultValue, row.skew);

        // Of the four switches just the band's own enable starts on, so a new instance has no
        // dynamics, solo or external key.
        for (const auto& [suffix, name, def] :
             {std::make_tuple ("on", "Enabled", true), std::make_tuple ("dyn", "Dynamic", false), std::make_tuple ("solo", "Solo", false),
              std::make_tuple ("external", "External sidechain", false)})
        {
            auto* p = dynamic_cast<juce::AudioParameterBool*> (processor.parameters.getParameter (id (suffix)));
            ASSERT_NE (p, nullptr) << suffix;
            EXPECT_EQ (p->getName (100), prefix + name);
            EXPECT_EQ (p->get(), def);
        }

        auto* shape = dynamic_cast<juce::AudioParameterChoice*> (processor.parameters.getParameter (id ("shape")));
        ASSERT_NE (shape, nullptr);
        EXPECT_EQ (shape->getName (100), prefix + "Shape");
        EXPECT_EQ (shape->choices, juce::StringArray ({"Bell", "Low shelf", "High shelf"}));
        EXPECT_EQ (shape->getIndex(), 0);
    }

    checkFloat ("hp_freq", "HPF Frequency", 20, 2000, 25, 0.3f);
    checkFloat ("lp_freq", "LPF Frequency", 1000, 20000, 18000, 0.4f);
    checkFloat ("output", "Output trim", -24, 12, 0, 1);

    for (const auto& [id, name] :
         {std::make_pair ("hp_on", "HPF Enabled"), std::make_pair ("lp_on", "LPF Enabled"), std::make_pair ("bypass", "Bypass")})
    {
        auto* p = dynamic_cast<juce::AudioParameterBool*> (processor.parameters.getParameter (id));
        ASSERT_NE (p, nullptr) << id;
        EXPECT_EQ (p->getName (100), name);
        EXPECT_FALSE (p->get());
    }

    for (const auto& [id, name] : {std::make_pair ("hp_slope", "hp Slope"), std::make_pair ("lp_slope", "lp Slope")})
    {
        auto* p = dynamic_cast<juce::AudioParameterChoice*> (processor.parameters.getParameter (id));
        ASSERT_NE (p, nullptr) << id;
        // Names are compared exactly: the slopes start with a lower-case hp or lp, while the other
        // filter names use HPF and LPF.
        EXPECT_EQ (p->getName (100), name);
        EXPECT_EQ (p->choices, juce::StringArray ({"12 dB/oct", "24 dB/oct", "36 dB/oct", "48 dB/oct"}));
        // Index 1 is 24 dB/oct, so switching a filter on without touching its slope gives two 12
        // dB steps.
        EXPECT_EQ (p->getIndex(), 1);
    }

    EXPECT_EQ (processor.getBypassParameter(), processor.parameters.getParameter ("bypass"));
}

TEST (VantorProcessor, IdentityProgramsAndTail)
{
    VantorProcessor processor;
    EXPECT_EQ (processor.getName(), "VELK VANTOR");
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "");
    EXPECT_DOUBLE_EQ (processor.getTailLengthSeconds(), 0.5);
    // Even with a band's release at its maximum the reported tail stays at 0.5 s: it is a
    // constant, not derived from the settings.
    setPlain (processor, "b1_release", 2000);
    EXPECT_DOUBLE_EQ (processor.getTailLengthSeconds(), 0.5);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());

    ASSERT_EQ (processor.getBusCount (true), 2);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getBus (true, 1)->getName(), "Sidechain");
    EXPECT_EQ (processor.getBus (true, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    // The side-chain would be stereo once enabled, but it starts switched off, as the next line
    // checks.
    EXPECT_EQ (processor.getBus (true, 1)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_FALSE (processor.getBus (true, 1)->isEnabled());
    EXPECT_TRUE (processor.getBus (true, 0)->isEnabled());
}

TEST (VantorProcessor, LayoutRuleAcceptsOneOrTwoMatchingChannelsAndAnOptionalSmallSidechain)
{
    using Set = juce::AudioChannelSet;
    VantorProcessor processor;

    struct Row
    {
        Set in, out, side;
        bool accepted;
    };
    // Main input and output must both be mono or both stereo. The side-chain may be off, mono or
    // stereo whatever the main width, so a mono main with a stereo key is accepted, while three
    // channels are refused on either bus.
    const Row rows[] = {
        {Set::mono(), Set::mono(), Set::disabled(), true},
        {Set::stereo(), Set::stereo(), Set::disabled(), true},
        {Set::mono(), Set::stereo(), Set::disabled(), false},
        {Set::stereo(), Set::mono(), Set::disabled(), false},
        {Set::stereo(), Set::stereo(), Set::mono(), true},
        {Set::stereo(), Set::stereo(), Set::stereo(), true},
        {Set::mono(), Set::mono(), Set::stereo(), true},
        {Set::stereo(), Set::stereo(), Set::createLCR(), false},
        {Set::createLCR(), Set::createLCR(), Set::disabled(), false},
        {Set::disabled(), Set::disabled(), Set::disabled(), false},
    };

    for (const auto& row : rows)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses = {row.in, row.side};
        layout.outputBuses = {row.out};
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), row.accepted)
            << row.in.getDescription() << " / " << row.out.getDescription() << " / " << row.side.getDescription();
    }

    // checkBusesLayoutSupported turns down a layout with the wrong number of buses before it asks
    // the processor. The two layouts below leave buses out, so they call the processor's own rule
    // directly.
    juce::AudioProcessor::BusesLayout sideMissing;
    sideMissing.inputBuses = {Set::stereo()};
    sideMissing.outputBuses = {Set::stereo()};
    EXPECT_TRUE (processor.isBusesLayoutSupported (sideMissing));

    // With no input bus at all the rule has to answer false rather than read a first bus that does
    // not exist.
    juce::AudioProcessor::BusesLayout noMainInput;
    noMainInput.outputBuses = {Set::stereo()};
    EXPECT_FALSE (processor.isBusesLayoutSupported (noMainInput));
}

TEST (VantorState, HostStateIsTheWrappedTreeXmlInLayoutOrderAndRestoresEveryValue)
{
    VantorProcessor source;
    const auto ids = VantorParameters::allParameterIds();
    juce::Random random (7);

    // Random positions with a fixed seed give a repeatable state in which a value stored under the
    // wrong id is likely to show.
    for (auto* parameter : source.getParameters())
        parameter->setValueNotifyingHost (random.nextFloat());

    juce::MemoryBlock block;
    source.getStateInformation (block);

    // "VC2!", little-endian length, the XML text, a terminating zero.
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (juce::String (static_cast<const char*> (block.getData()), 4), "VC2!");
    const auto length = (int)juce::ByteOrder::littleEndianInt (static_cast<const char*> (block.getData()) + 4);
    // Four bytes of magic, four of length and one terminating zero make 9 bytes around the text,
    // and the length itself leaves out the zero.
    ASSERT_EQ ((size_t)length + 9, block.getSize());
    EXPECT_EQ (static_cast<const char*> (block.getData())[8 + length], 0);

    const auto xml = juce::parseXML (juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, length));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "Vantor");
    // The loop indexes ids with a running counter, so the count has to be right before it starts.
    ASSERT_EQ (xml->getNumChildElements(), 92);
    int index = 0;
    for (auto* child : xml->getChildIterator())
    {
        EXPECT_EQ (child->getTagName(), "PARAM");
        EXPECT_EQ (child->getStringAttribute ("id"), ids[index]);
        // Plain values in their own units, not normalised.
        EXPECT_NEAR (child->getDoubleAttribute ("value"), plain (source, ids[index]), 1e-3) << ids[index];
        ++index;
    }

    // A new processor starts from its defaults, so matching values must have come from the block.
    VantorProcessor restored;
    restored.setStateInformation (block.getData(), (int)block.getSize());
    for (const auto& id : ids)
        EXPECT_FLOAT_EQ (plain (restored, id), plain (source, id)) << id;
}

TEST (VantorState, RootTagIsMatchedWithoutCaseAndAnythingElseIsIgnored)
{
    // Builds a valid state that holds one parameter. In the rows below, 220 is the default of
    // b2_freq and means that the block was ignored.
    const auto stateWithRoot = [] (const juce::String& root, float frequency)
    {
        juce::XmlElement xml (root);
        auto* child = xml.createNewChildElement ("PARAM");
        child->setAttribute ("id", "b2_freq");
        child->setAttribute ("value", frequency);
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (xml, block);
        return block;
    };

    struct Row
    {
        juce::MemoryBlock block;
        float expected;
    };
    juce::MemoryBlock truncated = stateWithRoot ("Vantor", 999.0f);
    // Keeps the magic and the length but cuts off the text that the length promises.
    truncated.setSize (8);
    juce::MemoryBlock badMagic = stateWithRoot ("Vantor", 999.0f);
    static_cast<char*> (badMagic.getData())[0] = 'X';
    // A correct header around text that is not XML: the length is 5, and sizeof also counts the
    // literal's closing zero, which gives the 5 + 9 = 14 bytes of a well-formed block.
    const char notXmlText[] = "VC2!\x05\0\0\0hello";
    juce::MemoryBlock notXml (notXmlText, sizeof (notXmlText));

    const std::vector<Row> rows{
        {stateWithRoot ("Vantor", 999.0f), 999.0f},
        {stateWithRoot ("VANTOR", 777.0f), 777.0f},
        {stateWithRoot ("vantor", 555.0f), 555.0f},
        {stateWithRoot ("Parameters", 999.0f), 220.0f},
        {truncated, 220.0f},
        {badMagic, 220.0f},
        {notXml, 220.0f},
        {juce::MemoryBlock(), 220.0f},
    };

    for (size_t i = 0; i < rows.size(); ++i)
    {
        // A new processor for each row, so that a frequency restored by one row cannot pass for
        // the result of the next.
        VantorProcessor processor;
        processor.setStateInformation (rows[i].block.getData(), (int)rows[i].block.getSize());
        EXPECT_FLOAT_EQ (plain (processor, "b2_freq"), rows[i].expected) << "row " << i;
    }
}

TEST (VantorPresets, ResetRestoresEveryDefaultIncludingBypass)
{
    VantorProcessor processor;
    // 0.87 is above one half, so it switches on the switches, bypass included. The assertion below
    // confirms that bypass has something to be reset from.
    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost (0.87f);
    ASSERT_TRUE (processor.parameters.getRawParameterValue ("bypass")->load() > 0.5f);

    processor.resetAllParameters();

    for (auto* parameter : processor.getParameters())
        EXPECT_FLOAT_EQ (parameter->getValue(), parameter->getDefaultValue())
            << dynamic_cast<juce::RangedAudioParameter*> (parameter)->paramID;

    // The loop above compares parameters with their own defaults, so a wrong default would go
    // unnoticed there. These literals catch it for the frequencies. bandParameterId counts bands
    // from 0, so b = 0 is b1.
    const float frequencies[] = {80, 220, 650, 1800, 4800, 11000};
    for (int b = 0; b < 6; ++b)
        EXPECT_NEAR (plain (processor, VantorParameters::bandParameterId (b, VantorParameters::freq)), frequencies[b], 1e-3);
    EXPECT_EQ (plain (processor, "bypass"), 0.0f);
}

TEST (VantorPresets, ThickAndCrispYieldsItsTableFromAnyPreviousSetting)
{
    using namespace VantorParameters;

    struct Expected
    {
        // The rows below follow this field order, in which range comes before threshold, unlike
        // the order of the band parameters.
        float freq, gain, q, range, threshold, attack, release;
    };
    constexpr Expected table[] = {
        {85, 2, 0.707f, -2, -16, 30, 220},       {180, 0.7f, 0.8f, -1, -18, 25, 180}, {350, -1.2f, 0.9f, -1.5f, -22, 20, 160},
        {2800, 0.7f, 0.8f, -1.2f, -22, 12, 120}, {6200, 0, 1.4f, -2.5f, -26, 3, 90},  {11500, 1.6f, 0.707f, -1, -18, 10, 150},
    };

    // Starting from the lowest, a middle and the highest position shows that the preset leaves
    // nothing behind: at 0 the bands are disabled, at 1 solo, external key and bypass are on.
    for (const float scramble : {0.0f, 0.33f, 1.0f})
    {
        SCOPED_TRACE (scramble);
        VantorProcessor processor;
        for (auto* parameter : processor.getParameters())
            parameter->setValueNotifyingHost (scramble);

        processor.loadThickAndCrispPreset();

        for (int b = 0; b < numBands; ++b)
        {
            const auto id = [b] (int p) { return bandParameterId (b, p); };
            const auto& t = table[b];
            // Values snap to the parameters' 0.001 step.
            EXPECT_NEAR (plain (processor, id (freq)), t.freq, 0.01);
            EXPECT_NEAR (plain (processor, id (gain)), t.gain, 1e-3);
            EXPECT_NEAR (plain (processor, id (q)), t.q, 1e-3);
            EXPECT_NEAR (plain (processor, id (range)), t.range, 1e-3);
            EXPECT_NEAR (plain (processor, id (threshold)), t.threshold, 1e-3);
            EXPECT_NEAR (plain (processor, id (attack)), t.attack, 1e-3);
            EXPECT_NEAR (plain (processor, id (release)), t.release, 1e-3);
            // Ratio is 2 in all six bands rather than the default 4, so the preset has to write
            // it; the knee of 6 equals its default.
            EXPECT_NEAR (plain (processor, id (ratio)), 2.0f, 1e-3);
            EXPECT_NEAR (plain (processor, id (knee)), 6.0f, 1e-3);
            EXPECT_EQ (plain (processor, id (dyn)), 1.0f);
            EXPECT_EQ (plain (processor, id (on)), 1.0f);
            EXPECT_EQ (plain (processor, id (solo)), 0.0f);
            EXPECT_EQ (plain (processor, id (external)), 0.0f);
            // The outer bands are shelves, low for band 1 and high for band 6, and the four
            // between them are bells.
            EXPECT_EQ (plain (processor, id (shape)), b == 0 ? 1.0f : (b == 5 ? 2.0f : 0.0f));
        }

        // The filter settings expected here equal the parameter defaults, whatever the scramble
        // left in them. The output trim of -2.5 does not.
        EXPECT_EQ (plain (processor, "hp_on"), 0.0f);
        EXPECT_EQ (plain (processor, "lp_on"), 0.0f);
        EXPECT_NEAR (plain (processor, "hp_freq"), 25.0f, 1e-3);
        EXPECT_NEAR (plain (processor, "lp_freq"), 18000.0f, 0.01);
        EXPECT_EQ (plain (processor, "hp_slope"), 1.0f);
        EXPECT_EQ (plain (processor, "lp_slope"), 1.0f);
        EXPECT_NEAR (plain (processor, "output"), -2.5f, 1e-3);
        EXPECT_EQ (plain (processor, "bypass"), 0.0f);
    }
}

TEST (VantorPresets, BulkOperationsWrapEachWriteInItsOwnGesture)
{
    // Counts the notifications a host would receive. Begins and ends are counted apart, so a
    // gesture left open shows up as a difference between them.
    struct Counter final : juce::AudioProcessorListener
    {
        int begins = 0, ends = 0, changes = 0;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++changes; }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++begins; }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++ends; }
    };

    VantorProcessor processor;
    Counter counter;
    processor.addListener (&counter);
    processor.resetAllParameters();
    // The processor is still at its defaults, so this reset changes no value, yet each of the 92
    // writes is reported with a gesture around it.
    EXPECT_EQ (counter.begins, 92);
    EXPECT_EQ (counter.ends, 92);
    EXPECT_EQ (counter.changes, 92);

    counter.begins = counter.ends = counter.changes = 0;
    processor.loadThickAndCrispPreset();
    // The preset first resets all 92 parameters, then writes ten values per band and five global
    // ones: 92 + 60 + 5 = 157 gestures. A value added to the preset changes this sum.
    EXPECT_EQ (counter.begins, 92 + 6 * 10 + 5);
    EXPECT_EQ (counter.ends, counter.begins);
    // counter is destroyed before processor, which must not be left holding a pointer to it.
    processor.removeListener (&counter);
}

TEST (VantorState, ANotANumberValueKeepsTheCurrentValueAndTheRestIsRestored)
{
    juce::XmlElement xml ("Vantor");
    // The two bad values come first, so reaching 4.5 for b3_gain shows that reading goes on after
    // them. They are written as text in two spellings.
    for (const auto& [id, value] : {std::make_pair ("b2_freq", juce::String ("nan")), std::make_pair ("output", juce::String ("NaN")),
                                    std::make_pair ("b3_gain", juce::String ("4.5"))})
    {
        auto* child = xml.createNewChildElement ("PARAM");
        child->setAttribute ("id", id);
        child->setAttribute ("value", value);
    }
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);

    VantorProcessor processor;
    // 300 differs from the default 220, which tells keeping the current value apart from falling
    // back to the default.
    setPlain (processor, "b2_freq", 300);
    processor.setStateInformation (block.getData(), (int)block.getSize());

    EXPECT_FLOAT_EQ (plain (processor, "b2_freq"), 300.0f);
    EXPECT_TRUE (std::isfinite (plain (processor, "output")));
    // output was never set in this test, so the current value it keeps is its default 0.
    EXPECT_NEAR (plain (processor, "output"), 0.0f, 1e-3);
    EXPECT_FLOAT_EQ (plain (processor, "b3_gain"), 4.5f);

    // And the audio still flows.
    processor.prepareToPlay (48000, 64);
    // A new AudioBuffer is not zeroed, so it is cleared before one sample of 0.5 is placed in the
    // left channel. A level above 0.1 can then come only from that sample passing through.
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    buffer.setSample (0, 10, 0.5f);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    EXPECT_GT (buffer.getMagnitude (0, 0, 64), 0.1f);
}
