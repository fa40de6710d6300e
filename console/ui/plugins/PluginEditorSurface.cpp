/*
 * Hosts one plug-in editor at a time in a viewport, scales it to the space available and keeps it
 * redrawn. presentSlotEditor first lets clearEditor detach the old editor, its listeners and the
 * timer, then attaches the new one. fitEditor runs when the surface or the editor changes size or
 * the fixed scale changes. Parameter callbacks only set dirty; the 30 Hz timer turns that flag
 * into a repaint and also watches for the plug-in's own window to appear.
 */
#include "ui/plugins/PluginEditorSurface.h"

#include "ui/plugins/RetiredEditors.h"
#include "ui/x11/NativeScreen.h"

#include <cmath>

namespace nativeUI
{

namespace
{
// Timer steps (30 Hz) a plug-in's window stays mapped before it counts as painted.
constexpr int paintSteps = 3;
} // namespace

PluginEditorSurface::PluginEditorSurface()
{
    setOpaque (true);
    addAndMakeVisible (viewport);
}

PluginEditorSurface::~PluginEditorSurface()
{
    clearEditor();
}

bool PluginEditorSurface::wantsFixedScale (const juce::AudioPluginInstance& plugin)
{
    // Decided by the plug-in's name alone, matched anywhere in it and in either letter case.
    return plugin.getName().containsIgnoreCase ("EZmix");
}

juce::String PluginEditorSurface::presentSlotEditor (std::shared_ptr<juce::AudioPluginInstance> plugin)
{
    if (plugin == nullptr)
    {
        clearEditor();
        return emptySlotText;
    }

    // Presenting the same instance again keeps its editor, scale and scroll position.
    if (plugin == instance && editor != nullptr)
        return {};

    // This also hides the surface, and nothing below shows it again; that is left to the caller.
    clearEditor();
    instance = std::move (plugin);

    editor = RetiredEditors::editorFor (*instance);

    naturalWidth = editor->getWidth();
    naturalHeight = editor->getHeight();
    // No real scale is negative, so the first fit always applies its scale to the new editor.
    appliedScale = -1.0f;
    fitScale = 1.0f;
    fixedScaleMode = wantsFixedScale (*instance);

    if (fixedScaleMode)
        appliedScale = 1.0f;

    viewport.setViewedComponent (editor.get(), false);
    RetiredEditors::placed (*editor);
    // Listening starts only after the editor is placed, so size changes during placing do not post
    // a fit.
    editor->addComponentListener (this);

    for (auto* parameter : instance->getParameters())
        parameter->addListener (this);

    dirty = true;
    startTimerHz (30);
    return {};
}

void PluginEditorSurface::clearEditor()
{
    stopTimer();
    setVisible (false);

    // The parameters belong to the instance, so the listeners come off while it is still held
    // here.
    if (instance != nullptr)
    {
        for (auto* parameter : instance->getParameters())
            parameter->removeListener (this);
    }

    if (editor != nullptr)
    {
        editor->removeComponentListener (this);
        viewport.setViewedComponent (nullptr, false);
        // The instance is passed as a copy; the surface gives up its own reference only
        // afterwards.
        RetiredEditors::retire (std::move (editor), instance);
    }

    instance.reset();
    dirty = false;
    mappedSteps = 0;
    editorOnScreen = false;
}

void PluginEditorSurface::setEditorScale (float scale)
{
    editor->setScaleFactor (scale);
}

void PluginEditorSurface::centreViewport (int w, int h)
{
    const auto area = getLocalBounds();
    viewport.setBounds ((area.getWidth() - w) / 2 + area.getX(), (area.getHeight() - h) / 2 + area.getY(), w, h);
}

void PluginEditorSurface::fitEditor()
{
    if (editor == nullptr || fitting || getWidth() <= 0 || getHeight() <= 0)
        return;

    // Scaling resizes the editor, which calls back into componentMovedOrResized; the flag keeps
    // that from posting another fit.
    const juce::ScopedValueSetter<bool> guard (fitting, true);
    const int W = getWidth(), H = getHeight();
    auto editorSize = [this] { return editor->getBoundsInParent(); };

    if (fixedScaleMode)
    {
        // An editor that ended up in this mode because it could not be fitted fails the name test
        // and keeps its scale of 1.
        if (wantsFixedScale (*instance) && std::abs (appliedScale - fixedScale) > 0.0001f)
        {
            appliedScale = fixedScale;
            setEditorScale (fixedScale);
        }

        viewport.setScrollBarsShown (true, true);
        const auto size = editorSize();
        // The 14 extra pixels leave room for scroll bars: an 800 by 600 editor on a 1000 by 610
        // surface gets a viewport of 814 by 610.
        centreViewport (juce::jmin (size.getWidth() + 14, W), juce::jmin (size.getHeight() + 14, H));
        return;
    }

    // Never above 1, so small editors are not enlarged. A 1200 by 800 editor on a 900 by 500
    // surface gets the smaller of 0.75 and 0.625.
    fitScale = juce::jmin ((float)H / (float)juce::jmax (naturalHeight, 1), (float)W / (float)juce::jmax (naturalWidth, 1), 1.0f);

    if (std::abs (appliedScale - fitScale) > 0.0001f)
    {
        setEditorScale (fitScale);
        appliedScale = fitScale;
    }

    // Editors that do not follow the scale exactly get up to three corrections.
    for (int i = 0; i < 3; ++i)
    {
        const auto size = editorSize();
        const float g = juce::jmin ((float)H / (float)juce::jmax (size.getHeight(), 1), (float)W / (float)juce::jmax (size.getWidth(), 1));

        if (g >= 0.999f)
            break;

        // If that editor measures 800 by 540 at 0.625, g is 500 / 540, about 0.926, and the next
        // scale is about 0.573. The factor 0.99 leaves a small margin, and corrections only ever
        // shrink.
        appliedScale = g * 0.99f * appliedScale;
        setEditorScale (appliedScale);
    }

    const auto size = editorSize();

    // One pixel over is accepted, which allows for rounding in the editor's own size.
    if (size.getWidth() <= W + 1 && size.getHeight() <= H + 1)
    {
        viewport.setScrollBarsShown (false, false);
        centreViewport (size.getWidth(), size.getHeight());
        viewport.setViewPosition (0, 0);
        return;
    }

    // It cannot be fitted: shown unscaled with scroll bars until the next presentation.
    fixedScaleMode = true;
    setEditorScale (1.0f);
    fitScale = 1.0f;
    appliedScale = 1.0f;
    viewport.setScrollBarsShown (true, true);
    viewport.setBounds (getLocalBounds());
}

void PluginEditorSurface::setFixedScale (float scale)
{
    if (std::abs (scale - fixedScale) <= 0.0001f)
        return;

    // Stored even when no editor is present, so the next one that wants a fixed scale starts with
    // it.
    fixedScale = scale;
    fitEditor();
}

void PluginEditorSurface::paint (juce::Graphics& g)
{
    // The constructor declares the surface opaque, so JUCE draws nothing behind it and the whole
    // area has to be filled here.
    g.fillAll (juce::Colour (0xff070a0c));
}

void PluginEditorSurface::resized()
{
    fitEditor();
}

void PluginEditorSurface::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    if (!wasResized || fitting)
        return;

    // The editor resized itself: fit again once its own resize has finished.
    juce::WeakReference<PluginEditorSurface> weak (this);
    juce::MessageManager::callAsync (
        [weak]
        {
            if (weak != nullptr && weak->editor != nullptr)
                weak->fitEditor();
        });
}

void PluginEditorSurface::parameterValueChanged (int, float)
{
    // Parameter callbacks may arrive on the audio thread, so nothing is drawn here; the timer
    // picks the flag up.
    dirty = true;
}

void PluginEditorSurface::followEditorWindow()
{
    if (editorOnScreen || editor == nullptr || !isShowing())
        return;

    // Drawn by the console's own window.
    if (dynamic_cast<juce::GenericAudioProcessorEditor*> (editor.get()) != nullptr)
    {
        editorOnScreen = true;
        return;
    }

    // The plug-in's window sits in the embedding window, two levels below ours.
    const auto shown = editor->getScreenBounds().getIntersection (viewport.getScreenBounds());
    const auto centre = juce::Desktop::getInstance().getDisplays().logicalToPhysical (shown.getCentre());
    const bool mapped =
        !shown.isEmpty() && NativeScreen::levelsBelow (NativeScreen::windowOf (*this), NativeScreen::deepestAt (centre)) >= 2;
    // The steps must follow one another: two mapped steps and a miss start again from 0. Once set,
    // editorOnScreen stays true until clearEditor.
    mappedSteps = mapped ? mappedSteps + 1 : 0;
    editorOnScreen = mappedSteps >= paintSteps;
}

void PluginEditorSurface::timerCallback()
{
    followEditorWindow();

    // The flag is taken last, so a change that arrives while the surface is hidden stays pending
    // until it shows. Several changes between two ticks cost one repaint.
    if (editor == nullptr || !isShowing() || !dirty.exchange (false))
        return;

    ++repaintCount;
    editor->repaint();
    repaint();

    // A plug-in's native child windows redraw only when exposed.
    if (const auto window = NativeScreen::windowOf (*this); window != 0)
        NativeScreen::exposeDescendants (window, NativeScreen::physicalBounds (*this));
}

} // namespace nativeUI
