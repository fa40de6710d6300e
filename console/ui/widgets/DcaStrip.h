#pragma once

#include "ui/widgets/Fader.h"
#include "ui/model/MixerModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <utility>

namespace nativeUI
{

// One DCA on the LINK / DCA layer or a custom page: name, RENAME, COLOR,
// a fader with the members' peak meter, readout, MUTE and ASSIGN. It edits its
// DcaState in the console's table and raises onChange; the console applies
// the DCA to the engine. Message thread only.
class DcaStrip final : public juce::Component
{
public:
    explicit DcaStrip (DcaState& dca);

    std::function<std::pair<float, float>()> meterSource;
    std::function<void()> onChange;
    std::function<void()> onFaderPressed;
    std::function<void()> onAssign;

    // Shows the DcaState and the meter.
    void refresh();
    // The colour menu's choice (1-7); anything else changes nothing.
    void chooseColour (int id);

    struct Colour
    {
        const char* name;
        const char* argb;
    };
    static const std::array<Colour, 7> colours;

    juce::Label name, readout;
    Fader fader;
    juce::TextButton mute{"MUTE"}, assign{"ASSIGN"}, rename{"RENAME"}, colour{"COLOR"};

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void showColourMenu();

    DcaState& dca;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DcaStrip)
};

} // namespace nativeUI
