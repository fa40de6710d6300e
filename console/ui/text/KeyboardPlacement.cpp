#include "ui/text/KeyboardPlacement.h"

#include <optional>

namespace KeyboardPlacement
{

juce::Rectangle<int> place (juce::Rectangle<int> box, const std::vector<juce::Rectangle<int>>& keep, juce::Point<int> keyboardSize,
                            juce::Rectangle<int> workArea)
{
    const int w = keyboardSize.x, h = keyboardSize.y;
    const auto centredX = box.getCentreX() - w / 2;
    const auto centredY = box.getCentreY() - h / 2;

    juce::Rectangle<int> parts;

    for (auto& part : keep)
        parts = parts.isEmpty() ? part : parts.getUnion (part);

    // In the order they are preferred when they cover as much of the box.
    const juce::Rectangle<int> candidates[] = {
        {centredX, box.getBottom() + gap, w, h},                          // below the box
        {centredX, box.getY() - gap - h, w, h},                           // above it
        {centredX, workArea.getBottom() - h, w, h},                       // at the bottom of the screen
        {centredX, workArea.getY(), w, h},                                // at the top
        {box.getRight() + gap, centredY, w, h},                           // right of the box
        {box.getX() - gap - w, centredY, w, h},                           // left of it
        {centredX, parts.getBottom() + gap, w, h},                        // just below the parts
        {centredX, parts.getY() - gap - h, w, h},                         // just above them
        {workArea.getX(), workArea.getBottom() - h, w, h},                // in the screen's corners
        {workArea.getRight() - w, workArea.getBottom() - h, w, h},
        {workArea.getX(), workArea.getY(), w, h},
        {workArea.getRight() - w, workArea.getY(), w, h},
    };

    const auto area = [] (juce::Rectangle<int> r) { return (juce::int64)r.getWidth() * r.getHeight(); };
    std::optional<juce::Rectangle<int>> best;
    juce::int64 bestOverParts = 0, bestOverBox = 0;

    // Clear of the parts first, then over as little of the box.
    for (auto candidate : candidates)
    {
        candidate = candidate.constrainedWithin (workArea);

        if (!workArea.contains (candidate))
            continue;

        juce::int64 overParts = 0;

        for (auto& part : keep)
            overParts += area (candidate.getIntersection (part.expanded (gap)));

        const auto overBox = area (candidate.getIntersection (box));

        if (!best.has_value() || overParts < bestOverParts || (overParts == bestOverParts && overBox < bestOverBox))
        {
            best = candidate;
            bestOverParts = overParts;
            bestOverBox = overBox;
        }
    }

    return best.value_or (juce::Rectangle<int> (centredX, workArea.getBottom() - h, w, h).constrainedWithin (workArea));
}

} // namespace KeyboardPlacement
