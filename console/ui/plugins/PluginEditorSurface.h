#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

namespace nativeUI
{

// The selected slot's plug-in editor inside the console: fitted to the
// surface (never enlarged), or shown at a fixed scale inside scroll bars for
// editors that cannot be fitted. Repaints the editor, and exposes its native
// child windows, at 30 Hz after a parameter changed from outside. Holds the
// instance while its editor is shown.
//
// Message thread, except parameterValueChanged (any thread: it only sets a flag).
class PluginEditorSurface final : public juce::Component,
                                  private juce::ComponentListener,
                                  private juce::AudioProcessorParameter::Listener,
                                  private juce::Timer
{
public:
    PluginEditorSurface();
    ~PluginEditorSurface() override;

    // Empty on success, or the reason nothing is shown.
    juce::String presentSlotEditor (std::shared_ptr<juce::AudioPluginInstance> instance);
    void clearEditor();
    void fitEditor();

    // The scale of fixed-scale mode; the console's layout sets it and the
    // editor refits when it changes.
    void setFixedScale (float scale);
    float getFixedScale() const noexcept { return fixedScale; }

    bool hasEditor() const noexcept { return editor != nullptr; }
    juce::AudioProcessorEditor* getEditor() const noexcept { return editor.get(); }
    juce::AudioPluginInstance* getInstance() const noexcept { return instance.get(); }
    juce::Viewport& getViewport() noexcept { return viewport; }
    bool isFixedScaleMode() const noexcept { return fixedScaleMode; }
    float getFitScale() const noexcept { return fitScale; }
    float getAppliedScale() const noexcept { return appliedScale; }
    int getRepaintCount() const noexcept { return repaintCount; }

    // Whether the editor's own picture is on the screen: JUCE's generic
    // editor as soon as the surface shows, a plug-in's native editor once its
    // window has been mapped inside the surface for a few timer steps (it
    // paints a little after it maps; until then the screen shows an empty window).
    bool isEditorOnScreen() const noexcept { return editorOnScreen; }

    void paint (juce::Graphics&) override;
    void resized() override;

    static constexpr const char* emptySlotText = "Slot ini belum memiliki plugin.";

private:
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    void parameterValueChanged (int, float) override;
    void parameterGestureChanged (int, bool) override {}
    void timerCallback() override;

    void followEditorWindow();
    void setEditorScale (float scale);
    void centreViewport (int width, int height);
    static bool wantsFixedScale (const juce::AudioPluginInstance&);

    std::atomic<bool> dirty{false};
    int repaintCount = 0;
    int mappedSteps = 0;
    bool editorOnScreen = false;
    std::shared_ptr<juce::AudioPluginInstance> instance;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::Viewport viewport;
    int naturalWidth = 0, naturalHeight = 0;
    float fitScale = 1.0f;
    float appliedScale = -1.0f;
    bool fitting = false;
    bool fixedScaleMode = false;
    float fixedScale = 0.8f;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PluginEditorSurface)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginEditorSurface)
};

} // namespace nativeUI
