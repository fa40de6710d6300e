/*
 * Puts a plug-in's editor into a scrolling viewport inside an always-on-top desktop window. The
 * constructor obtains the editor from RetiredEditors, sizes the viewport to the display and shows
 * the window; the destructor detaches the editor and passes it to RetiredEditors together with the
 * instance.
 */
#include "ui/plugins/NativePluginWindow.h"

#include "ui/plugins/RetiredEditors.h"

namespace nativeUI
{

// The plug-in must not be null: its name is read for the title before the pointer moves into
// instance.
NativePluginWindow::NativePluginWindow (std::shared_ptr<juce::AudioPluginInstance> plugin)
    : PlacedWindow (plugin->getName() + " / ORIGINAL GUI", juce::Colour (0xff10191d), juce::DocumentWindow::closeButton, false),
      instance (std::move (plugin))
{
    editor = RetiredEditors::editorFor (*instance);
    ownEditor = dynamic_cast<juce::GenericAudioProcessorEditor*> (editor.get()) == nullptr;

    auto viewport = std::make_unique<juce::Viewport>();
    viewport->setScrollBarsShown (true, true);
    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr
                          ? juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea
                          : juce::Rectangle<int> (1920, 1080);
    const auto size = viewportSize (area, editor->getWidth(), editor->getHeight());
    // False leaves ownership with the editor member; the viewport would otherwise delete the
    // editor as well.
    viewport->setViewedComponent (editor.get(), false);
    RetiredEditors::placed (*editor);
    viewport->setSize (size.x, size.y);

    setUsingNativeTitleBar (true);
    setAlwaysOnTop (true);
    setContentOwned (viewport.release(), true);
    setResizable (true, false);
    centreWithSize (getWidth(), getHeight());
    setVisible (true);
}

NativePluginWindow::~NativePluginWindow()
{
    // The editor goes before the instance it edits, once JUCE's calls posted for it have run.
    if (auto* viewport = dynamic_cast<juce::Viewport*> (getContentComponent()))
        viewport->setViewedComponent (nullptr, false);

    RetiredEditors::retire (std::move (editor), std::move (instance));
    clearContentComponent();
}

void NativePluginWindow::closeButtonPressed()
{
    setVisible (false);
}

juce::Point<int> NativePluginWindow::viewportSize (juce::Rectangle<int> workArea, int editorWidth, int editorHeight) noexcept
{
    // On a 1920 by 1080 work area an 800 by 600 editor gets 816 by 616, while one of 2500 by 1400
    // is cut to 1860 by 980 and scrolls.
    return {juce::jmin (workArea.getWidth() - 60, editorWidth + 16), juce::jmin (workArea.getHeight() - 100, editorHeight + 16)};
}

} // namespace nativeUI
