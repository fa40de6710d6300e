/*
 * Adapts the signal path to a JUCE host. The constructor builds the parameter tree and hands the
 * signal path pointers to its values, which prepare and process then read directly, so binding
 * must come before either call. Audio enters through the two processBlock variants, which differ
 * only in a flag, and is worked on in place. Saved state passes a checker before it may replace
 * the tree, while reset and preset loading change parameters one by one through the host.
 */
#include "VantorProcessor.h"

#include "VantorEditor.h"
#include "io/XmlChecker.h"

#include <cmath>

namespace
{
// This is the root tag of every saved state. Restoring compares against it, so a new name would
// make states saved under the old one be refused.
const juce::Identifier stateType{"Vantor"};
}

VantorProcessor::VantorProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)
                                .withInput ("Sidechain", juce::AudioChannelSet::stereo(), false)),
      parameters (*this, nullptr, stateType, VantorParameters::createParameterLayout())
{
    // A fresh tree would list its children in id order; hosts and preset files
    // read better in layout order, so seed it that way with the exact defaults
    // (a round trip through the normalised value would leave e.g. the output
    // trim a hair off 0 dB and spoil the bit-exact pass-through).
    juce::ValueTree fresh (stateType);

    for (auto* parameter : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            fresh.appendChild (
                juce::ValueTree ("PARAM", {{"id", ranged->paramID}, {"value", parameters.getRawParameterValue (ranged->paramID)->load()}}),
                nullptr);

    parameters.replaceState (fresh);
    signalPath.bindParameters (VantorParameters::lookUpPointers (parameters));
}

VantorProcessor::~VantorProcessor() = default;

const juce::String VantorProcessor::getName() const
{
    return "VELK VANTOR";
}

void VantorProcessor::prepareToPlay (double sampleRate, int)
{
    // Filters, envelopes and the analyser feed are cleared and the smoothers start at the current
    // parameter values, so playback does not begin with a glide. The block size is not needed, as
    // the signal path cuts any block into chunks of its own fixed maximum.
    signalPath.prepare (sampleRate);
}

void VantorProcessor::releaseResources() {}

void VantorProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    process (buffer, false);
}

void VantorProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // The whole path keeps running with a wet target of 0, so the sound fades to dry with a 10 ms
    // time constant and the detectors are up to date when bypass ends.
    process (buffer, true);
}

void VantorProcessor::process (juce::AudioBuffer<float>& buffer, bool bypassed) noexcept
{
    if (getBusCount (false) == 0)
        return;

    // Bus views only where the host's buffer really holds their channels.
    const auto busChannels = [&buffer, this] (bool isInput, int bus, int& count) -> float* const*
    {
        // Set before the early returns, so a null view always comes with a count of 0.
        count = 0;

        if (bus >= getBusCount (isInput))
            return nullptr;

        const auto first = getChannelIndexInProcessBlockBuffer (isInput, bus, 0);
        const auto wanted = getChannelCountOfBus (isInput, bus);

        // With a stereo main and a stereo sidechain, the sidechain starts at channel 2 and needs 2
        // + 2 = 4 channels; in a buffer of 2 it counts as absent.
        if (wanted <= 0 || first + wanted > buffer.getNumChannels())
            return nullptr;

        count = wanted;
        return buffer.getArrayOfWritePointers() + first;
    };

    int numMain = 0, numSide = 0;
    // The output bus's channels also carry the main input on entry, which holds because the
    // supported layouts give both the same channel set.
    auto* main = busChannels (false, 0, numMain);
    // Without a sidechain, bands set to external detect silence rather than the main input.
    auto* side = busChannels (true, 1, numSide);

    if (main != nullptr)
        signalPath.process (main, numMain, side, numSide, buffer.getNumSamples(), bypassed);
}

double VantorProcessor::getTailLengthSeconds() const
{
    return 0.5;
}

bool VantorProcessor::acceptsMidi() const
{
    return false;
}

bool VantorProcessor::producesMidi() const
{
    return false;
}

juce::AudioProcessorParameter* VantorProcessor::getBypassParameter() const
{
    // The signal path reads this parameter every block, so bypassing through it gives the same
    // fade as processBlockBypassed.
    return parameters.getParameter ("bypass");
}

juce::AudioProcessorEditor* VantorProcessor::createEditor()
{
    return new VantorEditor (*this);
}

bool VantorProcessor::hasEditor() const
{
    return true;
}

int VantorProcessor::getNumPrograms()
{
    // Some hosts cope badly with a count of 0, so one unnamed program is reported.
    return 1;
}

int VantorProcessor::getCurrentProgram()
{
    return 0;
}

void VantorProcessor::setCurrentProgram (int) {}

const juce::String VantorProcessor::getProgramName (int)
{
    return {};
}

void VantorProcessor::changeProgramName (int, const juce::String&) {}

void VantorProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (auto xml = parameters.copyState().createXml())
        copyXmlToBinary (*xml, destData);
}

void VantorProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // A project file can hold anything: JUCE's reader would recurse or loop on
    // hostile XML, so it only sees what the checker vouches for.
    if (sizeInBytes <= 0 || !XmlChecker::checkBinaryXml (data, (size_t)sizeInBytes, XmlChecker::pluginState).ok())
        return;

    if (auto xml = getXmlFromBinary (data, sizeInBytes))
        applyStateXml (*xml);
}

// Edits the caller's element in place once the root matches: not-a-number values are overwritten
// and the root is renamed.
bool VantorProcessor::applyStateXml (juce::XmlElement& xml)
{
    if (!xml.getTagName().equalsIgnoreCase (stateType.toString()))
        return false;

    // A value that reads as not-a-number would reach the smoothers and stay
    // there, silencing the output until the next preparation; such a parameter
    // keeps its current value instead.
    for (auto* child : xml.getChildWithTagNameIterator ("PARAM"))
        if (std::isnan (child->getStringAttribute ("value").getFloatValue()))
            if (auto* current = parameters.getRawParameterValue (child->getStringAttribute ("id")))
                child->setAttribute ("value", current->load());

    // The tree keeps its own spelling of the root, whatever case the source used.
    xml.setTagName (stateType);
    parameters.replaceState (juce::ValueTree::fromXml (xml));
    return true;
}

bool VantorProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto mainIn = layouts.getMainInputChannelSet();

    // The signal path has kernels for one and two channels only and would leave any other width
    // unprocessed.
    if (mainIn != juce::AudioChannelSet::mono() && mainIn != juce::AudioChannelSet::stereo())
        return false;

    if (layouts.getMainOutputChannelSet() != mainIn)
        return false;

    if (layouts.inputBuses.size() < 2)
        return true;

    const auto side = layouts.getChannelSet (true, 1);
    // The sidechain may differ in width from the main bus: a mono one feeds both main channels,
    // and a mono main bus hears only the first channel of a stereo one.
    return side.isDisabled() || side == juce::AudioChannelSet::mono() || side == juce::AudioChannelSet::stereo();
}

void VantorProcessor::resetAllParameters()
{
    for (auto* parameter : getParameters())
    {
        parameter->beginChangeGesture();
        // The default is already normalised, so it needs no conversion. The output trim may come
        // back a hair off 0 dB, but the signal path rounds it to 0.001 dB steps: 0.00002 dB
        // becomes 0, a gain of exactly 1.
        parameter->setValueNotifyingHost (parameter->getDefaultValue());
        parameter->endChangeGesture();
    }
}

void VantorProcessor::setPlainValueNotifyingHost (const juce::String& id, float plainValue)
{
    // An unknown id is ignored.
    if (auto* parameter = parameters.getParameter (id))
    {
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
        parameter->endChangeGesture();
    }
}

void VantorProcessor::loadThickAndCrispPreset()
{
    using namespace VantorParameters;

    // Must come first: the band on, solo and external switches, among others, are not set below
    // and would otherwise keep their earlier values.
    resetAllParameters();

    for (int b = 0; b < numBands; ++b)
    {
        const auto& t = thickAndCrisp[(size_t)b];
        const auto set = [this, b] (int p, double v) { setPlainValueNotifyingHost (bandParameterId (b, p), (float)v); };

        set (freq, t.freq);
        set (gain, t.gain);
        set (q, t.q);
        set (range, t.range);
        set (threshold, t.threshold);
        set (attack, t.attack);
        set (release, t.release);
        set (ratio, 2.0);
        set (knee, 6.0);
        set (dyn, 1.0);
    }

    // A shape is a choice, so its plain value is an index, which the signal path casts to int.
    setPlainValueNotifyingHost ("b1_shape", 1.0f);
    setPlainValueNotifyingHost ("b6_shape", 2.0f);
    setPlainValueNotifyingHost ("hp_on", 0.0f);
    setPlainValueNotifyingHost ("lp_on", 0.0f);
    // About 0.75 as a linear gain, 10 to the power of -2.5 / 20.
    setPlainValueNotifyingHost ("output", -2.5f);
}

int VantorProcessor::readAnalyserSamples (float* preDestination, float* postDestination, int maxCount)
{
    // Both values of a pair come from the first channel, before and after processing. The audio
    // thread writes only as many as the feed has room for, so a slow reader loses samples instead
    // of holding up the audio.
    return analyserFifo.read (preDestination, postDestination, maxCount);
}
