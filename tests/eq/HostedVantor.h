/*
 * Loads the plug-in bundle into the test process and gives tests a small handle on it: set
 * parameters in plain units, run signals through, get the output back. The constructor loads the
 * bundle, lays out its buses and prepares it. After that set and run may alternate, and filter and
 * detector state carries on from one run to the next. The local processor supplies just names and
 * ranges here and handles no audio.
 */
#pragma once

#include "PluginLoading.h"
#include "VantorProcessor.h"

#include <gtest/gtest.h>

#include <vector>

namespace eqtest
{
// The built VST3 bundle loaded through JUCE's VST3 hosting, as the console's
// racks load it. Parameters are found by name; plain values are normalised
// with the same layout the bundle was built from.
struct HostedVantor
{
    explicit HostedVantor (int mainChannels = 2, int sidechainChannels = 0, double rate = 48000.0, int block = 512)
        : sampleRate (rate), blockSize (block)
    {
        juce::String error;
        instance = velktest::loadVst3 (juce::File (VELK_VANTOR_BUNDLE), rate, block, error);
        if (instance == nullptr)
        {
            // This does not stop the test, and instance stays null. parameter, set and run
            // dereference it, so it must be non-null before they are called.
            ADD_FAILURE() << "loading the bundle failed: " << error;
            return;
        }

        const auto set = [] (int n)
        { return n == 0 ? juce::AudioChannelSet::disabled() : (n == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo()); };
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses = {set (mainChannels), set (sidechainChannels)};
        layout.outputBuses = {set (mainChannels)};
        // A VST3 component takes a new bus arrangement only while inactive, hence the order
        // release, layout, prepare.
        instance->releaseResources();
        if (!instance->setBusesLayout (layout))
            ADD_FAILURE() << "layout refused";
        instance->prepareToPlay (rate, block);
        numMain = mainChannels;
        numSide = sidechainChannels;
    }

    juce::AudioProcessorParameter* parameter (const juce::String& id)
    {
        auto* local = reference.parameters.getParameter (id);
        // Takes the first parameter with the same display name, so names must be unique, and id
        // must exist in the local processor.
        for (auto* p : instance->getParameters())
            if (p->getName (100) == local->getName (100))
                return p;
        ADD_FAILURE() << "no hosted parameter for " << id;
        return nullptr;
    }

    void set (const juce::String& id, float plainValue)
    {
        auto* local = reference.parameters.getParameter (id);
        parameter (id)->setValue (local->convertTo0to1 (plainValue));
    }

    // Runs main (and side-chain) channel signals through in blocks; answers the
    // main outputs.
    std::vector<std::vector<float>> run (const std::vector<std::vector<float>>& main, const std::vector<std::vector<float>>& side = {})
    {
        const auto total = main[0].size();
        std::vector<std::vector<float>> out ((size_t)numMain, std::vector<float> (total));
        juce::AudioBuffer<float> buffer (numMain + numSide, blockSize);
        juce::MidiBuffer midi;

        for (size_t start = 0; start < total; start += (size_t)blockSize)
        {
            const auto n = (int)std::min ((size_t)blockSize, total - start);
            // The last block may be short: 48000 samples in blocks of 512 end with one of 384.
            buffer.setSize (numMain + numSide, n, false, false, true);
            for (int c = 0; c < numMain; ++c)
                buffer.copyFrom (c, 0, main[(size_t)c].data() + start, n);
            // Side-chain channels follow the main ones in the buffer. side must hold numSide
            // signals, each at least as long as main[0].
            for (int c = 0; c < numSide; ++c)
                buffer.copyFrom (numMain + c, 0, side[(size_t)c].data() + start, n);
            instance->processBlock (buffer, midi);
            for (int c = 0; c < numMain; ++c)
                std::copy_n (buffer.getReadPointer (c), n, out[(size_t)c].data() + start);
        }
        return out;
    }

    std::vector<float> runMono (const std::vector<float>& signal)
    {
        // Passes no side-chain signals, so numSide must be 0.
        std::vector<std::vector<float>> main ((size_t)numMain, signal);
        return run (main)[0];
    }

    VantorProcessor reference;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    double sampleRate;
    int blockSize;
    int numMain = 2, numSide = 0;
};
} // namespace eqtest
