#pragma once

#include "ui/model/MixerModel.h"
#include "ui/widgets/RoutePanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace nativeUI
{

// The content of the send window: one tab per send category of a strip
// (BUS 1-10, BUS 11-20, FX, MATRIX, MASTER), each a panel of send rows, or
// the OUTPUT tab with its notice for a strip without internal sends. Group
// assigns are switched on the routing deck, never here. Message thread only.
class SendLayers final : public juce::Component
{
public:
    SendLayers (std::vector<SendTarget> targets, std::function<SendState (int)> get, std::function<void (int, SendState)> set);
    ~SendLayers() override;

    juce::TabbedComponent& getTabs() noexcept { return tabs; }
    juce::String currentTabName() const { return tabs.getCurrentTabName(); }
    // Answers whether a tab of that name exists (and is now current).
    bool showTab (const juce::String& name);

    static constexpr const char* noSendsText = "Tidak ada internal send. Gunakan PATCH untuk output fisik.";

    void resized() override;

private:
    std::vector<SendTarget> targets;
    std::function<SendState (int)> get;
    std::function<void (int, SendState)> set;
    juce::TabbedComponent tabs{juce::TabbedButtonBar::TabsAtTop};
    std::vector<std::unique_ptr<RoutePanel>> panels;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SendLayers)
};

} // namespace nativeUI
