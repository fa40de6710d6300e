#include "ui/text/KeyboardPlacement.h"

namespace KeyboardPlacement
{

Placement place (juce::Rectangle<int> box, juce::Rectangle<int> keep, juce::Point<int> keyboardSize, juce::Rectangle<int> workArea)
{
    const int w = keyboardSize.x, h = keyboardSize.y;
    const auto centredX = box.getCentreX() - w / 2;
    const auto centredY = box.getCentreY() - h / 2;

    // In the order they are preferred when they cover as much of the box.
    const juce::Rectangle<int> candidates[] = {
        {centredX, box.getBottom() + gap, w, h},    // below the box
        {centredX, box.getY() - gap - h, w, h},     // above it
        {centredX, workArea.getBottom() - h, w, h}, // at the bottom of the screen
        {centredX, workArea.getY(), w, h},          // at the top
        {box.getRight() + gap, centredY, w, h},     // right of the box
        {box.getX() - gap - w, centredY, w, h},     // left of it
        {centredX, keep.getBottom() + gap, w, h},   // just below the fields and buttons
        {centredX, keep.getY() - gap - h, w, h},    // just above them
    };

    const auto free = keep.expanded (gap);
    std::optional<juce::Rectangle<int>> best;
    int bestCover = 0;

    for (auto candidate : candidates)
    {
        candidate = candidate.constrainedWithin (workArea);

        if (!workArea.contains (candidate) || candidate.intersects (free))
            continue;

        const auto cover = candidate.getIntersection (box);
        const int covered = cover.getWidth() * cover.getHeight();

        if (!best.has_value() || covered < bestCover)
        {
            best = candidate;
            bestCover = covered;
        }
    }

    if (best.has_value())
        return {*best, std::nullopt};

    // A small screen: the keyboard at the bottom, the box raised above it as
    // far as the work area lets it.
    const auto keyboard = juce::Rectangle<int> (centredX, workArea.getBottom() - h, w, h).constrainedWithin (workArea);
    const int raise = juce::jmax (0, keep.getBottom() + gap - keyboard.getY());
    const int boxY = juce::jmax (workArea.getY(), box.getY() - raise);
    return {keyboard, juce::Point<int> (box.getX(), boxY)};
}

} // namespace KeyboardPlacement
