/*
 * Paints the fixed background of the console from plain fields that the owner fills in before
 * calling paint. The top bar comes first, then channelView picks one of two bodies: mixer captions
 * or channel panels. The logo is drawn once into a large image and scaled down on each paint, so
 * the source rectangles in paint must match the places where drawLogo puts the emblem and the word
 * mark.
 */
#include "ui/widgets/ConsoleBackdrop.h"

#include "ui/widgets/ConsolePalette.h"

namespace nativeUI
{

namespace
{
juce::Image drawLogo()
{
    juce::Image image (juce::Image::ARGB, 2048, 600, true);
    juce::Graphics g (image);

    // Emblem: a ring with a fader cap across it.
    const juce::Rectangle<float> emblem (65.0f, 75.0f, 475.0f, 460.0f);
    // The inset leaves room for the ring's stroke: the disc starts at x = 85 and half of the 36 px
    // stroke reaches out to 67, still inside the emblem's left edge at 65.
    const auto disc = emblem.reduced (20.0f);
    g.setColour (palette::accentColour);
    g.drawEllipse (disc, 36.0f);
    g.setColour (juce::Colour (0xffe5f0f2));
    g.fillRoundedRectangle (disc.withSizeKeepingCentre (disc.getWidth() * 0.5f, disc.getHeight() * 0.16f), 18.0f);
    g.setColour (palette::accentColour.withAlpha (0.8f));
    g.fillRect (disc.withSizeKeepingCentre (24.0f, disc.getHeight() * 0.72f));

    // Word mark.
    g.setColour (juce::Colour (0xffe5f0f2));
    g.setFont (juce::Font (150.0f, juce::Font::bold));
    g.drawFittedText ("VELK KORVAN", 630, 190, 1390, 175, juce::Justification::centredLeft, 1, 0.6f);
    return image;
}
} // namespace

const juce::Image& ConsoleBackdrop::logo()
{
    static const juce::Image image = drawLogo();
    return image;
}

void ConsoleBackdrop::paint (juce::Graphics& g) const
{
    const juce::Colour muted = palette::mutedTextColour;

    g.fillAll (juce::Colour (0xff080c0e));
    g.setColour (palette::panelColour);
    g.fillRect (0, 0, width, 58);

    // The word mark and the caption below it both end at l + 4. With the label at x = 300, l is
    // 292 and they stop at 296, 4 px short of it; the minimum of 120 takes over once the label
    // sits left of 128.
    const int l = juce::jmax (120, selectedLabel.getX() - 8);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImage (logo(), 4, 5, 36, 36, 65, 75, 475, 460);
    g.drawImage (logo(), 43, 10, l - 39, 24, 630, 190, 1390, 175);

    g.setColour (juce::Colour (0xff9ebfc5));
    g.setFont (juce::Font (9.0f));
    g.drawText ("O R V A L I S", 4, 40, l, 12, juce::Justification::centred);

    g.setColour (muted);
    g.drawRect (selectedLabel, 1);

    if (!channelView)
    {
        // Only the layer caption scales with the window, relative to a width of 1440: at 720 it
        // starts at x = 41 and is 56 wide.
        const float e = (float)width / 1440.0f;
        g.setFont (juce::Font (9.0f));
        g.drawFittedText (layerButtonText, (int)(82.0f * e), 61, (int)(113.0f * e), 28, juce::Justification::centredLeft, 2);
        g.drawText ("LAYERS", width - 85, 62, 80, 25, juce::Justification::centred);

        g.setFont (juce::Font (8.0f));
        g.drawText ("INPUT", 0, 94, 80, 23, juce::Justification::centred);

        // Rows are 27 px apart, so the eighth runs from 307 to 332 and just clears the USER KEYS
        // caption at 335.
        for (int n = 1; n <= 8; ++n)
            g.drawText ("INSERT " + juce::String (n), 0, 118 + 27 * (n - 1), 80, 25, juce::Justification::centred);

        g.drawText ("USER KEYS", 0, 335, 80, 20, juce::Justification::centred);
        return;
    }

    g.setFont (juce::Font (9.0f));
    g.drawText ("CHANNEL PROCESSING   /   " + selectedStripName, 16, 63, 500, 28, juce::Justification::centredLeft);

    for (const auto& panel :
         {juce::Rectangle<int> (12, 100, 175, height - 125), juce::Rectangle<int> (197, 100, 190, height - 125), editorArea})
    {
        g.setColour (palette::panelColour);
        g.fillRect (panel);
        g.setColour (muted.withAlpha (0.4f));
        g.drawRect (panel, 1);
    }

    g.setColour (palette::accentColour);
    g.drawText ("VST3 INSERT RACK", 207, 110, 170, 25, juce::Justification::centredLeft);

    g.setColour (muted);
    g.drawText (busy ? "Loading plugin..." : "Pilih slot rack / PLUGIN LIST", editorArea, juce::Justification::centred);
}

} // namespace nativeUI
