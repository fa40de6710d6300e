#pragma once

#include "ui/model/MixerModel.h"
#include "ui/text/NativeBlockInput.h"
#include "ui/widgets/TouchSlider.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace nativeUI
{

// The input stage of one strip: source, polarity, stereo flag, trim and
// delay, and the head-amp controls of its microphone input. The console owns
// one for the selected strip and one per strip of the INPUT deck.
//
// The source choices are plain combo boxes until the touch grid drop-down
// takes their place. Message thread only.
class InputPanel final : public juce::Component
{
public:
    InputPanel();

    // Shows a strip record without notifying and enables the controls its kind has.
    void syncChannel (const StripState& state);

    // Shows one channel's head-amp state (source -1 none, phantom -1 unknown)
    // with the updating flag raised, so no callback fires.
    void syncHeadAmp (int headAmpInput, float gain, int phantomState, bool enabled, bool isWing);

    // Strip record input (-1 none, 0-47, 48/49 PC L/R) from a source item id and back.
    static int sourceForItem (int itemId) noexcept { return itemId - 2; }
    static int itemForSource (int source) noexcept { return source + 2; }

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::Label title{{}, "INPUT"};
    juce::Label trimCaption{{}, "TRIM dB"}, delayCaption{{}, "DELAY ms"}, gainCaption{{}, "HA GAIN"};
    TouchSlider trim, delay, headAmpGain;
    // Touch grids in place of drop-down menus.
    NativeBlockInput source;
    nativeUI::ConsoleComboBox headAmpSource;
    juce::TextButton polarity{"POLARITY"}, mono{"MONO"}, phantom{"+48V ?"};

    std::function<void (int source, float trim, float delay, bool polarity, bool stereo)> onChange;
    std::function<void (int headAmpInput)> onHeadAmpSource;
    std::function<void (float gain)> onHeadAmpGain;
    std::function<void()> onPhantom;

    // Set by the head-amp code while it writes the head-amp controls.
    bool updating = false;

    // Full-size column height; shorter panels shrink every row in proportion.
    static constexpr int naturalHeight = 458;

private:
    void raiseChange();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InputPanel)
};

// The record a panel shows for a strip: an input's stereo flag is its pair's link.
StripState inputPanelRecord (const MixerModel& model, int stripId);

} // namespace nativeUI
