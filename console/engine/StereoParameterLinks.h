#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class ConsoleAudioEngine;

// Keeps the plug-ins in equal slots of a linked input pair (channels 2p and
// 2p + 1) following each other's parameter changes. Polled at 20 Hz rather
// than observed, so linked plug-ins carry no listener of ours. Message thread.
class StereoParameterLinks final : public juce::Timer
{
public:
    static constexpr int numPairs = 24;
    static constexpr int numSlots = 8;

    explicit StereoParameterLinks (ConsoleAudioEngine& engine);
    ~StereoParameterLinks() override;

    // When set and false, nothing is propagated (a plug-in job or scan runs).
    std::function<bool()> enabled;

    // Links or unlinks a pair (0-23, others ignored) and forgets its slots,
    // so the next poll only takes a snapshot.
    void resetPair (int pair, bool on);
    bool isLinked (int pair) const noexcept { return juce::isPositiveAndBelow (pair, numPairs) && linked[(size_t)pair]; }

    // One poll; the 20 Hz timer calls it.
    void timerCallback() override;

private:
    struct SlotLink
    {
        std::shared_ptr<juce::AudioPluginInstance> left, right;
        std::vector<float> leftValues, rightValues;
        bool compatible = false;
    };

    void pollSlot (SlotLink& link, const std::shared_ptr<juce::AudioPluginInstance>& l,
                   const std::shared_ptr<juce::AudioPluginInstance>& r);

    ConsoleAudioEngine& engine;
    std::array<bool, numPairs> linked{};
    std::array<std::array<SlotLink, numSlots>, numPairs> pairSlots;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StereoParameterLinks)
};
