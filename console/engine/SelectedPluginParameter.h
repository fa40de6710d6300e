#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

// The parameter of the watched plug-in that was last grabbed in its own
// editor: what the jog reads and moves. Message thread, except the gesture
// callback, which may come on the plug-in's thread and only stores an index.
class SelectedPluginParameter final : public juce::AudioProcessorParameter::Listener
{
public:
    SelectedPluginParameter() = default;
    ~SelectedPluginParameter() override;

    // Watches an instance (empty stops). The same instance again keeps the
    // selection; another one forgets it.
    void watch (std::shared_ptr<juce::AudioPluginInstance> newInstance);
    const std::shared_ptr<juce::AudioPluginInstance>& watched() const noexcept { return instance; }

    // Selects by index (the jog chooser); out of range selects nothing.
    void select (int index) noexcept;

    // {"index", "name", "value", "text", "label", "steps", "automatable"},
    // or void when nothing valid is selected.
    juce::var selectedParameterInfo() const;

    // Sets the selected parameter inside a gesture, clamped to 0-1. False for
    // no watch, a stale index, a non-finite value or a non-automatable parameter.
    bool setNormalisedValue (int index, float value);

    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;

private:
    juce::AudioProcessorParameter* selectedParameter() const noexcept;
    void unregister();

    std::shared_ptr<juce::AudioPluginInstance> instance;
    std::atomic<int> selectedIndex{-1};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SelectedPluginParameter)
};
