/*
 * Draws toggle boxes four to a row and turns a press into a call of set with the opposite of what
 * get answers. Painting and hit testing each work out a box's place from its index, so their
 * column and row arithmetic must change together.
 */
#include "ui/widgets/AssignmentBoxes.h"

#include "ui/widgets/ConsolePalette.h"

namespace nativeUI
{

namespace
{
// A route panel gives the grid room for all its rows.
int gridHeight (int boxes)
{
    // Rounds up to whole rows: 5 boxes give 2 rows, 76 pixels; none give 0.
    return ((boxes + 3) / 4) * AssignmentBoxes::rowPitch;
}
} // namespace

AssignmentBoxes::AssignmentBoxes (juce::StringArray boxLabels, std::function<bool (int)> getter, std::function<void (int, bool)> setter)
    : labels (std::move (boxLabels)), get (std::move (getter)), set (std::move (setter))
{
    getProperties().set ("rowHeight", gridHeight (labels.size()));
}

void AssignmentBoxes::setLabels (const juce::StringArray& newLabels)
{
    if (newLabels == labels)
        return;

    labels = newLabels;
    getProperties().set ("rowHeight", gridHeight (labels.size()));
    repaint();
}

int AssignmentBoxes::boxAt (juce::Point<int> p) const noexcept
{
    const int w = getWidth();

    // Integer division rounds towards zero, so a slightly negative position would otherwise land
    // in the first column or row.
    if (w < 4 || p.x < 0 || p.y < 0)
        return -1;

    // At width 200, the point (130, 40) gives column 2 and row 1: box 6. Gaps count towards the
    // box before them.
    const int box = juce::jmin (p.x * 4 / w, 3) + (p.y / rowPitch) * 4;
    return box < labels.size() ? box : -1;
}

void AssignmentBoxes::mouseDown (const juce::MouseEvent& e)
{
    const int box = boxAt (e.getPosition());

    if (box < 0)
        return;

    // Without a getter a box counts as off, so set receives true.
    if (set)
        set (box, !(get && get (box)));

    repaint();
}

void AssignmentBoxes::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const auto off = palette::panelColour;
    const auto dark =
        juce::Colour::fromFloatRGBA (off.getFloatRed() / 1.4f, off.getFloatGreen() / 1.4f, off.getFloatBlue() / 1.4f, off.getFloatAlpha());
    g.setFont (10.0f);

    for (int i = 0; i < labels.size(); ++i)
    {
        const int x = w * (i % 4) / 4, y = (i / 4) * rowPitch;
        const bool on = get && get (i);
        const juce::Rectangle<int> box (x, y, w / 4 - 4, 34);

        g.setColour (on ? palette::accentColour : dark);
        g.fillRect (box);
        g.setColour (on ? palette::backgroundColour : palette::mutedTextColour);
        g.drawRect (box, 1);
        // Below 44 pixels w / 4 - 10 is zero or negative, so the text width stays at 0.
        g.drawFittedText (labels[i], x + 3, y + 3, w < 44 ? 0 : w / 4 - 10, 28, juce::Justification::centred, 2);
    }
}

} // namespace nativeUI
