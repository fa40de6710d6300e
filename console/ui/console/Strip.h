#pragma once

#include "ui/widgets/Fader.h"
#include "ui/text/NativeBlockInput.h"
#include "ui/widgets/RackButton.h"
#include "ui/widgets/StripActions.h"
#include "ui/widgets/TouchSlider.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

namespace nativeUI
{
class Console;

// One mixer strip: an input, master LR, mono, phones, a group, a bus, an FX
// send or a matrix. It shows its strip record and the engine's meters, and
// every edit ends in the console's apply operations. It keeps no mixer state
// of its own. The console builds one per strip place of the layer and one
// large copy of the selected strip for the channel view.
//
// Message thread only.
class Strip final : public juce::Component
{
public:
    Strip (Console& console, int stripId, bool selectedStrip);
    ~Strip() override;

    int getStripId() const noexcept { return stripId; }
    bool isSelectedStrip() const noexcept { return selectedStrip; }

    // Features outside the strip (colour window, send page, slots, keyboard).
    // Controls whose feature is not built yet are disabled and say so.
    void setActions (StripActions newActions);
    const StripActions& getActions() const noexcept { return actions; }

    // Brings every control up to date with the strip record and the engine.
    void refresh();

    // Milliseconds for the mute blink and the rack-text pacing; tests replace it.
    void setClock (std::function<double()> newClock)
    {
        clock = std::move (newClock);
        lastRackRefreshMs = -1000.0; // times of another clock mean nothing
    }

    // Source choice item ids: "IN n" 1-48, "NONE" 49, "PC L" 50, "PC R" 51.
    static int inputForItem (int itemId) noexcept;
    static int itemForInput (int input) noexcept;

    void paint (juce::Graphics&) override;
    void resized() override;

    Fader fader;
    TouchSlider pan;
    juce::Label name, level, panCaption;
    NativeBlockInput source;
    juce::TextButton colour{"COLOR"}, mute{"MUTE"}, send{"LR OFF"}, pfl{"PFL"}, mono{"MONO"};
    std::array<RackButton, 8> rack;

private:
    struct Meter
    {
        float left = 0.0f, right = 0.0f;
        bool stereo = false;
    };

    void wireControls();
    void select();
    void endDcaRename();
    Meter readMeter() const;
    bool isMemberOfMutedDca() const;
    bool showsRackButtons() const;
    int faderSendIndex() const;
    void refreshRackTexts();
    void refreshSendAvailability (bool opensSendPage);

    Console& console;
    const int stripId;
    const bool selectedStrip;
    StripActions actions;
    std::function<double()> clock;
    double lastRackRefreshMs = -1000.0;
    float shownFader = -1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Strip)
};

} // namespace nativeUI
