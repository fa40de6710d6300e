/*
 * Lays the page out from its current size: header text, a button row at y 80, then the two panels.
 * Buttons and panels are child components placed in resized, while header and tiles are painted.
 * The presence of tiles moves the panels down by 100 pixels, a choice made in both paint and
 * resized, which must agree.
 */
#include "ui/pages/ConsolePage.h"

#include "ui/widgets/ConsolePalette.h"

namespace nativeUI
{

ConsolePage::ConsolePage (const juce::String& pageTitle, const juce::String& pageSubtitle) : title (pageTitle), subtitle (pageSubtitle)
{
    addAndMakeVisible (left);
    addAndMakeVisible (right);
    setSize (1100, 700);
}

ConsolePage::~ConsolePage() = default;

void ConsolePage::addButton (const juce::String& text, std::function<void()> onClick)
{
    auto* button = buttons.add (new juce::TextButton (text));
    button->getProperties().set ("fontSize", 14);
    button->onClick = std::move (onClick);
    addAndMakeVisible (button);
    // Buttons share the row's width, so one more narrows those already there.
    resized();
}

void ConsolePage::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    g.fillAll (palette::backgroundColour);

    g.setColour (palette::accentColour);
    g.setFont (24.0f);
    g.drawText (title, 18, 12, w - 36, 32, juce::Justification::centredLeft, true);

    g.setColour (palette::mutedTextColour);
    g.setFont (12.0f);
    g.drawText (subtitle, 18, 48, w - 36, 25, juce::Justification::centredLeft, true);

    const int y0 = tiles.isEmpty() ? 120 : 220;
    g.setColour (palette::panelColour);
    g.fillRect (12, y0, w - 24, h - y0 - 12);

    const int n = tiles.size();

    for (int i = 0; i < n; ++i)
    {
        // With four tiles at width 1100, b is 267 and the tiles start at 16, 283, 550 and 817.
        const int b = (w - 32) / n;
        const int x = 16 + i * (w - 32) / n;
        g.setColour (palette::panelColour);
        g.fillRect (x, 124, b - 6, 82);
        g.setColour (palette::accentColour);
        g.setFont (12.0f);
        g.drawFittedText (tiles[i], x + 10, 134, juce::jmax (0, b - 26), 62, juce::Justification::centredLeft, 3);
    }
}

void ConsolePage::resized()
{
    const int w = getWidth(), h = getHeight();
    const int d = juce::jmax (buttons.size(), 1);

    for (int i = 0; i < buttons.size(); ++i)
        buttons[i]->setBounds (16 + i * (w - 32) / d, 80, (w - 32) / d - 5, 30);

    const int y0 = tiles.isEmpty() ? 124 : 224;
    // At width 1100 the left panel spans 12 to 474 and the right 478 to 1088.
    left.setBounds (12, y0, w * 42 / 100, h - y0 - 12);
    right.setBounds (w * 42 / 100 + 16, y0, w * 58 / 100 - 28, h - y0 - 12);
}

} // namespace nativeUI
