/*
 * Connects the host to the signal path. The constructor keeps pointers to the parameter tree's
 * atomic values, and each block passes a fresh snapshot of them to the core, which works in place
 * on the host's buffer. The core's meter value then goes out through an atomic. Saved state is the
 * same tree as XML, and loading replaces the tree only after every check has passed.
 */
#include "Torvik.h"

#include "Editor.h"

#include "GainComputer.h"
#include "TorvikParameters.h"
#include "io/XmlChecker.h"

namespace
{
// Also the root tag of saved state: setStateInformation rejects any other name, so changing it
// would orphan existing projects.
const juce::Identifier stateType{"Parameters"};
}

Torvik::Torvik()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, stateType, velktorvik::createParameterLayout())
{
    namespace id = velktorvik::ParameterIds;
    // Filled by position, so the order must follow RawParameters. All members share one type, and
    // a swapped pair would still compile.
    raw = {parameters.getRawParameterValue (id::threshold), parameters.getRawParameterValue (id::makeup),
           parameters.getRawParameterValue (id::attack),    parameters.getRawParameterValue (id::release),
           parameters.getRawParameterValue (id::ratio),     parameters.getRawParameterValue (id::hpf),
           parameters.getRawParameterValue (id::mix),       parameters.getRawParameterValue (id::trim),
           parameters.getRawParameterValue (id::in),        parameters.getRawParameterValue (id::reference)};
}

const juce::String Torvik::getName() const
{
    return "VELK TORVIK";
}

// Each load is atomic by itself, but the snapshot is not: a block may see a new threshold with an
// old ratio, and the next block catches up. Values stay in parameter units; the core converts
// them.
velktorvik::ControlValues Torvik::readControls() const noexcept
{
    velktorvik::ControlValues v;
    v.threshold = raw.threshold->load (std::memory_order_relaxed);
    v.makeup = raw.makeup->load (std::memory_order_relaxed);
    v.attack = raw.attack->load (std::memory_order_relaxed);
    v.release = raw.release->load (std::memory_order_relaxed);
    v.ratio = raw.ratio->load (std::memory_order_relaxed);
    v.hpf = raw.hpf->load (std::memory_order_relaxed);
    v.mix = raw.mix->load (std::memory_order_relaxed);
    v.trim = raw.trim->load (std::memory_order_relaxed);
    v.in = raw.in->load (std::memory_order_relaxed);
    v.reference = raw.reference->load (std::memory_order_relaxed);
    return v;
}

void Torvik::prepareToPlay (double sampleRate, int)
{
    // The current values go in as starting points, so playback begins without a ramp. The block
    // size is unused because the core splits blocks into runs of its own.
    core.prepare (sampleRate, readControls());
    gainReductionMeter.store (0.0f);
}

void Torvik::releaseResources() {}

void Torvik::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    core.process (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), buffer.getNumSamples(), readControls());
    // Read after process, so it shows the envelope at the end of the block. Relaxed order is
    // enough, as no other data depends on this number.
    gainReductionMeter.store (core.meterValue(), std::memory_order_relaxed);
}

// Makeup, mix, trim, in and reference are not touched here; their smoothers move in prepare and
// process.
void Torvik::updateParameters (bool jump)
{
    core.updateParameters (readControls(), jump);
}

double Torvik::referenceCurveGainReduction (int r, int s, double level) noexcept
{
    return velktorvik::GainComputer::referenceCurveGainReduction (r, s, level);
}

double Torvik::getTailLengthSeconds() const
{
    // The gain multiplies the current sample only, so silent input gives silent output at once,
    // whatever the envelope still holds.
    return 0.0;
}

bool Torvik::acceptsMidi() const
{
    return false;
}

bool Torvik::producesMidi() const
{
    return false;
}

juce::AudioProcessorEditor* Torvik::createEditor()
{
    // The host takes ownership and deletes the editor.
    return new velktorvik::Editor (*this);
}

bool Torvik::hasEditor() const
{
    return true;
}

int Torvik::getNumPrograms()
{
    return 1;
}

int Torvik::getCurrentProgram()
{
    return 0;
}

void Torvik::setCurrentProgram (int) {}

const juce::String Torvik::getProgramName (int)
{
    return "Default";
}

void Torvik::changeProgramName (int, const juce::String&) {}

void Torvik::getStateInformation (juce::MemoryBlock& destData)
{
    // copyState gives a copy that later parameter changes cannot alter. If no XML results,
    // destData is left as it was.
    if (auto xml = parameters.copyState().createXml())
        copyXmlToBinary (*xml, destData);
}

void Torvik::setStateInformation (const void* data, int sizeInBytes)
{
    // A project file can hold anything: JUCE's reader would recurse or loop on
    // hostile XML, so it only sees what the checker vouches for.
    if (sizeInBytes <= 0 || !XmlChecker::checkBinaryXml (data, (size_t)sizeInBytes, XmlChecker::pluginState).ok())
        return;

    const auto xml = getXmlFromBinary (data, sizeInBytes);

    // Like the other early returns, this leaves the current parameters untouched.
    if (xml == nullptr || !xml->getTagName().equalsIgnoreCase (stateType.toString()))
        return;

    auto tree = juce::ValueTree::fromXml (*xml);

    if (!tree.isValid())
        return;

    // States saved before the reference mode existed open with it off, so an
    // older project keeps its sound.
    if (!tree.getChildWithProperty ("id", velktorvik::ParameterIds::reference).isValid())
    {
        // Built like the tree's own parameter nodes, and appended before replaceState so that the
        // whole state arrives in one step.
        juce::ValueTree param ("PARAM");
        param.setProperty ("id", velktorvik::ParameterIds::reference, nullptr);
        param.setProperty ("value", 0, nullptr);
        tree.appendChild (param, nullptr);
    }

    parameters.replaceState (tree);
}

bool Torvik::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // Equal sets on both sides suit in-place processing: mono to stereo is refused, and one or two
    // channels match the core's paths.
    const auto set = layouts.getMainInputChannelSet();
    return set == layouts.getMainOutputChannelSet() && (set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo());
}
