#include "ui/text/KeyboardPlacement.h"

#include <algorithm>
#include <optional>
#include <tuple>

namespace KeyboardPlacement
{

juce::Rectangle<int> place (juce::Rectangle<int> box, const std::vector<juce::Rectangle<int>>& keep, juce::Rectangle<int> keyboard,
                            juce::Rectangle<int> workArea)
{
    // Clear of the box already (the user may have put it there): it stays.
    if (!keyboard.intersects (box) && workArea.contains (keyboard))
        return keyboard;

    const int w = keyboard.getWidth(), h = keyboard.getHeight();
    const int minX = workArea.getX(), maxX = workArea.getRight() - w;
    const int minY = workArea.getY(), maxY = workArea.getBottom() - h;

    // Every place worth a look: where it stands, and every edge that a move
    // across or along may stop at (just clear of the box or of one of its
    // parts, or against the screen's edge), each way.
    std::vector<int> xs{keyboard.getX(), minX, maxX}, ys{keyboard.getY(), minY, maxY};

    auto edgesOf = [&xs, &ys, w, h] (juce::Rectangle<int> r)
    {
        xs.insert (xs.end(), {r.getX() - gap - w, r.getRight() + gap});
        ys.insert (ys.end(), {r.getY() - gap - h, r.getBottom() + gap});
    };

    edgesOf (box);

    for (auto& part : keep)
        edgesOf (part);

    for (auto* values : {&xs, &ys})
    {
        std::sort (values->begin(), values->end());
        values->erase (std::unique (values->begin(), values->end()), values->end());
    }

    const auto area = [] (juce::Rectangle<int> r) { return (juce::int64)r.getWidth() * r.getHeight(); };

    // Clear of the parts first (else over as little of them as the screen
    // allows), then clear of the whole box, the gap kept, where the screen
    // has room for that, then the nearest: the least move; as near one way as another,
    // lower on the screen, then further right.
    using Score = std::tuple<juce::int64, bool, juce::int64, int, int>;
    std::optional<Score> best;
    auto placed = keyboard.constrainedWithin (workArea);

    for (const int x : xs)
    {
        if (x < minX || x > maxX)
            continue;

        for (const int y : ys)
        {
            if (y < minY || y > maxY)
                continue;

            const juce::Rectangle<int> candidate (x, y, w, h);
            juce::int64 overParts = 0;

            for (auto& part : keep)
                overParts += area (candidate.getIntersection (part.expanded (gap)));

            const juce::int64 dx = x - keyboard.getX(), dy = y - keyboard.getY();
            const Score score{overParts, candidate.intersects (box.expanded (gap)), dx * dx + dy * dy, -y, -x};

            if (!best.has_value() || score < *best)
            {
                best = score;
                placed = candidate;
            }
        }
    }

    return placed;
}

} // namespace KeyboardPlacement
