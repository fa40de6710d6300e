#pragma once

#include "InProcessPlugin.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace velktest
{
// How an in-process editor answers the host's scale factor.
enum class ScaleResponse
{
    follows,   // JUCE's own: a transform of exactly the asked scale
    ignores,   // keeps its size whatever is asked
    overshoots // 10 % larger than asked
};

// An in-process plug-in whose editor has a given size and scale response,
// for the editor surface's fit rules. Message thread.
class SizedEditorPlugin final : public InProcessPlugin
{
public:
    SizedEditorPlugin (juce::String pluginName, int width, int height, ScaleResponse response = ScaleResponse::follows)
        : InProcessPlugin (std::move (pluginName)), editorWidth (width), editorHeight (height), scaleResponse (response)
    {
        auto owned = std::make_unique<Level>();
        level = owned.get();
        addHostedParameter (std::move (owned));
    }

    // One parameter, for the surface's redraw on a change from outside.
    struct Level final : public HostedParameter
    {
        float getValue() const override { return value; }
        void setValue (float v) override { value = v; }
        float getDefaultValue() const override { return 0.5f; }
        juce::String getName (int) const override { return "Level"; }
        juce::String getLabel() const override { return {}; }
        float getValueForText (const juce::String& t) const override { return t.getFloatValue(); }
        juce::String getParameterID() const override { return "level"; }
        float value = 0.5f;
    };

    class Editor final : public juce::AudioProcessorEditor
    {
    public:
        Editor (SizedEditorPlugin& p) : AudioProcessorEditor (p), response (p.scaleResponse) { setSize (p.editorWidth, p.editorHeight); }

        void setScaleFactor (float scale) override
        {
            lastAskedScale = scale;

            if (response == ScaleResponse::follows)
                AudioProcessorEditor::setScaleFactor (scale);
            else if (response == ScaleResponse::overshoots)
                AudioProcessorEditor::setScaleFactor (scale * 1.1f);
        }

        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkgrey); }

        float lastAskedScale = -1.0f;

    private:
        ScaleResponse response;
    };

    Level* level = nullptr;

    juce::AudioProcessorEditor* createEditor() override { return new Editor (*this); }
    bool hasEditor() const override { return true; }

private:
    int editorWidth, editorHeight;
    ScaleResponse scaleResponse;
};
} // namespace velktest
