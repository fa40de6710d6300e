#pragma once

#include "VantorProcessor.h"

#include <vector>

namespace eqtest
{
// The processor driven directly (same sources as the bundle) for what a host
// cannot see: meters, the analyser feed, allocation counts.
struct DirectVantor
{
    explicit DirectVantor (int channels = 2, double rate = 48000.0) : numChannels (channels), sampleRate (rate)
    {
        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses = {set, juce::AudioChannelSet::disabled()};
        layout.outputBuses = {set};
        processor.setBusesLayout (layout);
        processor.setRateAndBufferSizeDetails (rate, 512);
        processor.prepareToPlay (rate, 512);
    }

    void set (const juce::String& id, float plainValue)
    {
        auto* p = processor.parameters.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (plainValue));
    }

    // Starts again from the current parameter values (no glides from the defaults).
    void restart() { processor.prepareToPlay (sampleRate, 512); }

    // Processes the same signal in every channel, in blocks; answers channel 0.
    std::vector<float> run (const std::vector<float>& input, int blockSize = 512)
    {
        std::vector<float> out (input.size());
        juce::AudioBuffer<float> buffer (numChannels, blockSize);
        juce::MidiBuffer midi;

        for (size_t start = 0; start < input.size(); start += (size_t)blockSize)
        {
            const auto n = (int)std::min ((size_t)blockSize, input.size() - start);
            buffer.setSize (numChannels, n, false, false, true);
            for (int c = 0; c < numChannels; ++c)
                buffer.copyFrom (c, 0, input.data() + start, n);
            processor.processBlock (buffer, midi);
            std::copy_n (buffer.getReadPointer (0), n, out.data() + start);
        }
        return out;
    }

    VantorProcessor processor;
    int numChannels;
    double sampleRate;
};
} // namespace eqtest
