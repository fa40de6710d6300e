/*
 * Builds the controls that show and change the model's recall-safe flags, and keeps their strip
 * names current. The strip boxes get a component ID when they are made, and followNames() later
 * finds them in any page by that ID, so no page has to register them.
 */
#include "ui/scenes/RecallSafeControls.h"

#include "ui/console/Console.h"
#include "ui/widgets/AssignmentBoxes.h"
#include "ui/widgets/RoutePanel.h"

#include <functional>
#include <optional>

namespace nativeUI
{

namespace
{
constexpr const char* stripBoxesId = "recallSafeStrips";

juce::StringArray stripNames (const Console& console)
{
    juce::StringArray names;

    for (const auto& strip : console.model().strips)
        names.add (strip.name);

    return names;
}

// Searches depth first at any nesting level and does not descend into boxes it has matched. The
// visitor must not add or remove children, since the child list is being iterated.
void forEachStripBoxes (juce::Component& parent, const std::function<void (AssignmentBoxes&)>& visit)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* boxes = dynamic_cast<AssignmentBoxes*> (child); boxes != nullptr && boxes->getComponentID() == stripBoxesId)
            visit (*boxes);
        else
            forEachStripBoxes (*child, visit);
    }
}
} // namespace

std::unique_ptr<juce::ToggleButton> RecallSafeControls::makeOutputSafeToggle (Console& console, const juce::String& text)
{
    auto toggle = std::make_unique<juce::ToggleButton> (text);
    toggle->setToggleState (console.model().outputSafe, juce::dontSendNotification);

    juce::Component::SafePointer<Console> safe (&console);
    // The plain pointer is captured by a callback that the toggle itself owns, so it cannot
    // outlive the button.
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
    juce::Component::SafePointer<Console> safe (&console);
    // Box i carries the name of strip i and reads and writes recallSafe[i], so the names must stay
    // in strip order.
    auto boxes = std::make_unique<AssignmentBoxes> (
        stripNames (console), [safe] (int i) { return safe != nullptr && safe->model().recallSafe[(size_t)i]; },
        [safe] (int i, bool on)
        {
            if (safe != nullptr)
                safe->model().recallSafe[(size_t)i] = on;
        });
    boxes->setComponentID (stripBoxesId);
    return boxes;
}

void RecallSafeControls::followNames (Console& console, juce::Component& page)
{
    // The names are collected at the first match and reused for later ones; a page without strip
    // boxes never builds the list.
    std::optional<juce::StringArray> names;

    forEachStripBoxes (page,
                       [&] (AssignmentBoxes& boxes)
                       {
                           if (!names.has_value())
                               names = stripNames (console);

                           boxes.setLabels (*names);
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
