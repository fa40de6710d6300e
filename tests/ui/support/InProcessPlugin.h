#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace velktest
{
// A plug-in instance that lives in the test process: enough for a slot to
// hold, name and pass audio through, with the parameters a test gives it.
// Kinds with an editor derive from it.
class InProcessPlugin : public juce::AudioPluginInstance
{
public:
    explicit InProcessPlugin (juce::String pluginName)
        : AudioPluginInstance (
              BusesProperties().withInput ("In", juce::AudioChannelSet::stereo()).withOutput ("Out", juce::AudioChannelSet::stereo())),
          name (std::move (pluginName))
    {
    }

    // With the parameters a test gives it, for the name- and parameter-keyed work.
    InProcessPlugin (juce::String pluginName, std::vector<std::unique_ptr<juce::AudioProcessorParameter>> parameters)
        : InProcessPlugin (std::move (pluginName))
    {
        for (auto& p : parameters)
            static_cast<juce::AudioProcessor*> (this)->addParameter (p.release());
    }

    void fillInPluginDescription (juce::PluginDescription& d) const override
    {
        d.name = name;
        d.pluginFormatName = "InProcess";
        d.numInputChannels = d.numOutputChannels = 2;
    }

    const juce::String getName() const override { return name; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using AudioPluginInstance::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

private:
    juce::String name;
};
} // namespace velktest
