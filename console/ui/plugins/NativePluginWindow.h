#pragma once

#include "ui/x11/PlacedWindow.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace nativeUI
{

// The plug-in's own editor in a desktop window of its own (GUI ASLI). It
// holds the instance while its editor lives; the close button only hides
// it. Message thread.
class NativePluginWindow final : public PlacedWindow<juce::DocumentWindow>
{
public:
    explicit NativePluginWindow (std::shared_ptr<juce::AudioPluginInstance> instance);
    ~NativePluginWindow() override;

    void closeButtonPressed() override;

    bool hasPluginEditor() const noexcept { return ownEditor; }

    // The viewport size for an editor on a display work area of this size.
    static juce::Point<int> viewportSize (juce::Rectangle<int> workArea, int editorWidth, int editorHeight) noexcept;

private:
    std::shared_ptr<juce::AudioPluginInstance> instance;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    bool ownEditor = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NativePluginWindow)
};

} // namespace nativeUI
