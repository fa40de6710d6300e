/*
 * Draws the peak levels of the strips as vertical bars, twenty cells to a line, under section
 * titles. A timer tick pulls the rows while the component is on screen and then asks for a
 * repaint, so paint works from the last list fetched. A filter change goes through resized, which
 * updates the buttons and decides whether the scroll bar shows; paint reads that visibility to
 * choose between a scrolled and a fixed start.
 */
#include "ui/mixing/MeterOverview.h"

#include <cmath>

namespace nativeUI
{

namespace
{
// The index is the filter number, and filter k above 0 shows sections[k - 1], so both tables must
// keep the same order.
const char* const filterNames[] = {"ALL", "INPUT", "GROUP", "BUS", "FX SEND", "MATRIX", "MASTER"};

struct Section
{
    // first is a strip id and also an index into rows, so the owner's list has to be in strip id
    // order.
    int first, count;
    const char* title;
};

// Sections 1-6 by strip id.
const Section sections[] = {{0, 48, "INPUT 1-48"},  {51, 8, "GROUP 1-8"},    {59, 20, "BUS 1-20"},
                            {79, 8, "FX SEND 1-8"}, {87, 12, "MATRIX 1-12"}, {48, 3, "MASTER / MONO / PHONES"}};

float peakDb (float peak) noexcept
{
    // The logarithm has no finite value at or below zero, so silence and non-finite peaks land on
    // the floor of the scale.
    if (!std::isfinite (peak) || peak <= 0.0f)
        return -60.0f;

    return juce::jmax (-60.0f, 20.0f * std::log10 (peak));
}
} // namespace

MeterOverview::MeterOverview()
{
    // The buttons must exist before setSize below, because it runs resized, which indexes all of
    // them.
    for (int k = 0; k < numFilters; ++k)
    {
        auto* button = filterButtons.add (new juce::TextButton (filterNames[k]));
        button->onClick = [this, k] { setFilter (k); };
        addAndMakeVisible (button);
    }

    scrollBar.setSingleStepSize (36.0);
    scrollBar.addListener (this);
    addChildComponent (scrollBar);
    setSize (1100, 760);
    startTimerHz (20);
}

MeterOverview::~MeterOverview()
{
    scrollBar.removeListener (this);
}

void MeterOverview::setFilter (int k)
{
    if (!juce::isPositiveAndBelow (k, numFilters))
        return;

    filter = k;
    resized();
    repaint();
}

juce::Colour MeterOverview::barColour (float peak) noexcept
{
    const float db = peakDb (peak);

    if (db >= -0.1f)
        return juce::Colour (0xffff0000);

    if (db >= -18.0f)
        return juce::Colour (0xffffff00);

    return juce::Colour (0xff32cd32);
}

float MeterOverview::barHeight (float peak) noexcept
{
    // Maps -60..0 dB to 0..94 pixels: a peak of 0.5 is about -6 dB, so 54 / 60 of 94, near 84.6.
    // Peaks above 1.0 stay at 94.
    return 94.0f * juce::jlimit (0.0f, 1.0f, (peakDb (peak) + 60.0f) / 60.0f);
}

void MeterOverview::fetchRows()
{
    rows = rowsSource ? rowsSource() : std::vector<Row>{};
}

void MeterOverview::timerCallback()
{
    // While hidden, rowsSource is not called; the old rows stay until the first tick after the
    // component shows again.
    if (!isShowing())
        return;

    fetchRows();
    repaint();
}

void MeterOverview::scrollBarMoved (juce::ScrollBar*, double)
{
    repaint();
}

void MeterOverview::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    if (scrollBar.isVisible())
        scrollBar.setCurrentRangeStart (scrollBar.getCurrentRangeStart() - wheel.deltaY * 300.0, juce::sendNotificationAsync);
}

void MeterOverview::resized()
{
    const int w = getWidth(), h = getHeight();

    for (int k = 0; k < numFilters; ++k)
    {
        filterButtons[k]->setBounds ((w - 16) * k / 7 + 8, 5, (w - 16) / 7 - 4, 30);
        filterButtons[k]->setToggleState (k == filter, juce::dontSendNotification);
    }

    const int visible = juce::jmax (h - 40, 1);
    scrollBar.setBounds (w - 14, 40, 14, visible);
    scrollBar.setRangeLimits (0.0, (double)contentHeight, juce::dontSendNotification);
    // The old start is kept but held inside the limits, so a taller component pulls it back: at h
    // = 760 it is at most 1188 - 720 = 468.
    scrollBar.setCurrentRange (scrollBar.getCurrentRangeStart(), (double)juce::jmin (visible, contentHeight), juce::sendNotificationAsync);
    scrollBar.setVisible (filter == 0 && h - 40 < contentHeight);
}

void MeterOverview::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const bool scrolling = scrollBar.isVisible();
    const int a = scrolling ? w - 16 : w;

    g.fillAll (juce::Colour (0xff071217));
    // Keeps cells that are scrolled upwards out of the button strip, and everything off the scroll
    // bar.
    g.reduceClipRegion (0, 40, a, h - 40);

    float y = 40.0f - (scrolling ? (float)scrollBar.getCurrentRangeStart() : 0.0f);
    const float c = juce::jmin ((float)(w - 16) / 20.0f, 54.0f);
    const float m = juce::jmax (c - 6.0f, 0.0f);
    const float o = juce::jmax (m - 18.0f, 0.0f);

    for (int s = 1; s <= 6; ++s)
    {
        if (filter != 0 && filter != s)
            continue;

        const auto& section = sections[s - 1];
        std::vector<const Row*> cells;

        // A list shorter than the strip ids leaves cells out instead of reading past its end.
        for (int id = section.first; id < section.first + section.count; ++id)
            if (id < (int)rows.size())
                cells.push_back (&rows[(size_t)id]);

        g.setColour (juce::Colour (0xff20c7dc));
        g.setFont (12.0f);
        g.drawText (section.title, juce::Rectangle<float> (8.0f, y, (float)(a - 16), 20.0f), juce::Justification::centredLeft, true);

        const int n = (int)cells.size();

        for (int j = 0; j < n; ++j)
        {
            const auto& row = *cells[(size_t)j];
            const float x = (float)(j % 20) * c + 3.0f;
            const float top = y + 22.0f + (float)(j / 20) * 132.0f + 3.0f;

            g.setColour (juce::Colour (0xff29434a));
            g.fillRoundedRectangle (x, top, m, 126.0f, 1.0f);
            g.setColour (juce::Colours::white);
            g.setFont (10.0f);
            g.drawFittedText (row.name, juce::Rectangle<float> (x, top, m, 22.0f).toNearestInt(), juce::Justification::centred, 2);

            const int bars = row.stereo ? 2 : 1;
            const float barWidth = o / (float)bars;

            for (int i = 0; i < bars; ++i)
            {
                const float peak = i == 0 ? row.left : row.right;
                const float bx = x + 9.0f + barWidth * (float)i;
                const float filled = barHeight (peak);
                g.setColour (juce::Colour (0xff15252a));
                g.fillRect (bx, top + 27.0f, barWidth - 2.0f, 94.0f);
                g.setColour (barColour (peak));
                g.fillRect (bx, top + 27.0f + 94.0f - filled, barWidth - 2.0f, filled);
            }
        }

        // An empty section still takes its 22 pixel title. With all 99 rows INPUT takes 3 * 132 +
        // 22 = 418 and the five others 154 each, together the 1188 of contentHeight; change them
        // together.
        y += (float)(((n + 19) / 20) * 132 + 22);
    }
}

} // namespace nativeUI
