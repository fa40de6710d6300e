#include "ui/scenes/RecallSafeControls.h"

#include "ui/widgets/AssignmentBoxes.h"
#include "ui/console/Console.h"
#include "ui/widgets/RoutePanel.h"

namespace nativeUI
{

std::unique_ptr<juce::ToggleButton> RecallSafeControls::makeOutputSafeToggle (Console& console, const juce::String& text)
{
    auto toggle = std::make_unique<juce::ToggleButton> (text);
    toggle->setToggleState (console.model().outputSafe, juce::dontSendNotification);

    juce::Component::SafePointer<Console> safe (&console);
    auto* button = toggle.get();
    toggle->onClick = [safe, button]
    {
        if (safe != nullptr)
            safe->model().outputSafe = button->getToggleState();
    };

    return toggle;
}

std::unique_ptr<juce::Component> RecallSafeControls::makeStripBoxes (Console& console)
{
    juce::StringArray names;

    for (const auto& strip : console.model().strips)
        names.add (strip.name);

    juce::Component::SafePointer<Console> safe (&console);
    return std::make_unique<AssignmentBoxes> (
        names, [safe] (int i) { return safe != nullptr && safe->model().recallSafe[(size_t)i]; },
        [safe] (int i, bool on)
        {
            if (safe != nullptr)
                safe->model().recallSafe[(size_t)i] = on;
        });
}

std::unique_ptr<RoutePanel> RecallSafeControls::makePanel (Console& console)
{
    auto panel = std::make_unique<RoutePanel>();
    panel->addRow (makeOutputSafeToggle (console, "OUTPUT PATCH SAFE (48 outputs + phones)"));
    panel->addRow (makeStripBoxes (console));
    return panel;
}

} // namespace nativeUI
