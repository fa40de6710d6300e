#pragma once

#include "ui/model/MixerModel.h"
#include "ui/mixing/SendLevel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace nativeUI
{

// One send of one strip: ON/OFF, PRE/POST, the level and its readout. Every
// action re-reads the send first, so a change made elsewhere is never undone
// by a stale copy; an 80 ms timer shows outside changes. Message thread only.
class SendRow final : public juce::Component, private juce::Timer
{
public:
    SendRow (const SendTarget& target, SendState state, std::function<void (SendState)> set, std::function<SendState()> get);

    // Texts and lit states from the row's copy of the send.
    void refresh();
    const SendState& getState() const noexcept { return state; }

    juce::Label name, readout;
    juce::TextButton on{"OFF"}, pre{"POST"};
    SendLevel level;

    void resized() override;

private:
    void timerCallback() override;
    void change (const std::function<void (SendState&)>& edit);

    SendState state;
    std::function<void (SendState)> set;
    std::function<SendState()> get;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SendRow)
};

} // namespace nativeUI
