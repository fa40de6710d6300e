/*
 * Paints three outlined columns at fixed x positions, 4 px apart, with the last one taking the
 * remaining width and carrying a centred hint.
 */
#include "ui/widgets/DeckBackground.h"

#include "ui/widgets/ConsolePalette.h"

namespace nativeUI
{

DeckBackground::DeckBackground() = default;

void DeckBackground::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    g.fillAll (palette::backgroundColour);

    g.setColour (palette::mutedTextColour);
    g.drawRect (0, 0, 110, h, 1);
    g.drawRect (114, 0, 163, h, 1);
    g.drawRect (281, 0, w - 281, h, 1);

    g.setFont (juce::Font (12.0f));
    g.drawText ("SELECTED CHANNEL / click rack slot to open plugin", 290, 0, juce::jmax (0, w - 290), h, juce::Justification::centred);
}

} // namespace nativeUI
