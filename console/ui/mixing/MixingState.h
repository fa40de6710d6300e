#pragma once

#include "ui/mixing/SendOnFaderState.h"
#include "ui/text/PopupMenus.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace nativeUI
{

class DcaStrip;
class MeterOverviewWindow;

// A console's mixing controls and windows: SEND ON FADER, the sends window,
// the meter overview and the DCA strips. The windows are created on first
// use, hidden by their close buttons and destroyed with the console; the
// buttons are the console's own, placed on its top bar. Message thread.
struct MixingState
{
    SendOnFaderState sendOnFader;
    juce::TextButton* metersButton = nullptr;
    juce::TextButton* sendOnFaderButton = nullptr;
    juce::TextButton* sendLinkedButton = nullptr;
    juce::TextButton* clearLinkedButton = nullptr;
    nativeUI::ConsoleComboBox sendOnFaderBox;
    std::unique_ptr<juce::DialogWindow> sendsWindow;
    int sendsWindowStrip = -1;
    std::unique_ptr<MeterOverviewWindow> metersWindow;
    std::vector<std::unique_ptr<DcaStrip>> dcaStrips;
};

} // namespace nativeUI
