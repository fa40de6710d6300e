#pragma once

#include "engine/SelectedPluginParameter.h"
#include "ui/mixing/SendLevel.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace nativeUI
{
class Console;

// One console's jog: the parameter last grabbed in the selected slot's
// editor, its "name / text label" line, the slider that moves it with the
// fader's feel and the "SELECT PARAMETER / JOG" chooser. Children of the
// console; never shared with the other console. Message thread.
class JogControls final
{
public:
    explicit JogControls (Console& owner);

    void layout (juce::Rectangle<int> editorArea, bool shown);

    // The tick: watch the selected slot's plug-in while an editor area shows
    // (else nothing) and bring label and slider up to date.
    void sync (std::shared_ptr<juce::AudioPluginInstance> instance);
    // Before another editor shows or a paste replaces plug-ins.
    void forgetPlugin();
    // The chooser menu of the selected slot's parameters.
    void choose (std::shared_ptr<juce::AudioPluginInstance> instance);

    SelectedPluginParameter& parameter() noexcept { return selected; }
    int getJogIndex() const noexcept { return jogIndex; }
    juce::TextButton& getChooseButton() noexcept { return chooseButton; }
    juce::Label& getLabel() noexcept { return label; }
    SendLevel& getSlider() noexcept { return slider; }

private:
    void sliderMoved (float db);

    Console& console;
    SelectedPluginParameter selected;
    juce::TextButton chooseButton{"SELECT PARAMETER / JOG"};
    juce::Label label;
    SendLevel slider;
    int jogIndex = -1;

    JUCE_DECLARE_NON_COPYABLE (JogControls)
};
} // namespace nativeUI
