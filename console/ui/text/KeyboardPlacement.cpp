#include "ui/text/KeyboardPlacement.h"

#include <optional>

namespace KeyboardPlacement
{

juce::Rectangle<int> place (juce::Rectangle<int> box, const std::vector<juce::Rectangle<int>>& keep, juce::Rectangle<int> keyboard,
                            juce::Rectangle<int> workArea)
{
    // Clear of the box already (the user may have put it there): it stays.
    if (!keyboard.intersects (box) && workArea.contains (keyboard))
        return keyboard;

    const int w = keyboard.getWidth(), h = keyboard.getHeight();
    const auto centredX = box.getCentreX() - w / 2;
    const auto centredY = box.getCentreY() - h / 2;

    juce::Rectangle<int> parts;

    for (auto& part : keep)
        parts = parts.isEmpty() ? part : parts.getUnion (part);

    // The least moves that take it off the box, each way, then the places
    // beside the box and on the screen, in the order they are preferred
    // when they cover as much and move it as far.
    const juce::Rectangle<int> candidates[] = {
        keyboard.withY (box.getBottom() + gap),                           // straight down, below the box
        keyboard.withY (box.getY() - gap - h),                            // straight up, above it
        keyboard.withX (box.getRight() + gap),                            // straight right
        keyboard.withX (box.getX() - gap - w),                            // straight left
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
    const auto moved = [keyboard] (juce::Rectangle<int> r)
    {
        const auto d = r.getPosition() - keyboard.getPosition();
        return (juce::int64)d.x * d.x + (juce::int64)d.y * d.y;
    };
    std::optional<juce::Rectangle<int>> best;
    juce::int64 bestOverParts = 0, bestOverBox = 0, bestMoved = 0;

    // Clear of the parts first, then over as little of the box, then moved
    // as little.
    for (auto candidate : candidates)
    {
        candidate = candidate.constrainedWithin (workArea);

        if (!workArea.contains (candidate))
            continue;

        juce::int64 overParts = 0;

        for (auto& part : keep)
            overParts += area (candidate.getIntersection (part.expanded (gap)));

        const auto overBox = area (candidate.getIntersection (box));
        const auto distance = moved (candidate);

        if (!best.has_value() || overParts < bestOverParts || (overParts == bestOverParts && overBox < bestOverBox) ||
            (overParts == bestOverParts && overBox == bestOverBox && distance < bestMoved))
        {
            best = candidate;
            bestOverParts = overParts;
            bestOverBox = overBox;
            bestMoved = distance;
        }
    }

    return best.value_or (juce::Rectangle<int> (centredX, workArea.getBottom() - h, w, h).constrainedWithin (workArea));
}

} // namespace KeyboardPlacement
