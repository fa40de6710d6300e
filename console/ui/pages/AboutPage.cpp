/*
 * Paints a static page from scratch at each repaint, keeping no state between calls. Rows sit at
 * fixed heights while their widths follow the component's width, so a wider page recentres the
 * text but a taller one only lengthens the card. The version is asked for during painting rather
 * than stored.
 */
#include "ui/pages/AboutPage.h"

#include "ui/widgets/ConsoleBackdrop.h"

namespace nativeUI
{

AboutPage::AboutPage()
{
    setSize (760, 460);
}

juce::String AboutPage::versionLine()
{
    auto* app = juce::JUCEApplicationBase::getInstance();
    return "Native Orvalis  /  Version " + (app != nullptr ? app->getApplicationVersion() : juce::String ("Unavailable"));
}

void AboutPage::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff14343c), 0.0f, 0.0f, juce::Colour (0xff070e12), (float)w, (float)h, false));
    g.fillAll();

    // The card keeps a 24 pixel margin, 712 by 412 at the default size. The clamp to 0 stops a
    // component under 48 pixels from giving a negative width or height.
    const juce::Rectangle<float> card (24.0f, 24.0f, (float)juce::jmax (w - 48, 0), (float)juce::jmax (h - 48, 0));
    g.setColour (juce::Colour (0xff081419));
    g.fillRoundedRectangle (card, 16.0f);
    g.setColour (juce::Colour (0xff2b6770));
    g.drawRoundedRectangle (card, 16.0f, 1.0f);

    const juce::Colour accent (0xff3fdce3), muted (0xff96bbc2);
    g.setColour (accent);
    g.fillRoundedRectangle (48.0f, 46.0f, 4.0f, 26.0f, 2.0f);

    g.setFont (juce::Font (13.0f));
    g.drawText ("ABOUT / VELK AUDIO SOLUTION", 64, 46, w - 110, 26, juce::Justification::centredLeft, true);

    const auto& logo = ConsoleBackdrop::logo();

    // Without a valid logo the band from y 94 to 244 stays empty; the rows below keep their
    // places.
    if (logo.isValid())
    {
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImageWithin (logo, 64, 94, w - 128, 150, juce::RectanglePlacement::centred);
    }

    g.setColour (juce::Colour (0xffeffafb));
    g.setFont (juce::Font (25.0f));
    g.drawText ("VELK KORVAN", 48, 256, w - 96, 34, juce::Justification::centred, true);

    g.setColour (muted);
    g.setFont (juce::Font (14.0f));
    g.drawText (versionLine(), 48, 294, w - 96, 24, juce::Justification::centred, false);

    g.setColour (juce::Colour (0xff23434c));
    // Runs from x 64 to 696 at the default width.
    g.drawHorizontalLine (337, 64.0f, (float)(w - 64));

    g.setColour (muted);
    g.setFont (juce::Font (12.0f));
    g.drawText ("DEVELOPED BY", 48, 354, w - 96, 22, juce::Justification::centred, false);

    g.setColour (accent);
    g.setFont (juce::Font (22.0f));
    g.drawText ("VELK KORVAN console team", 48, 378, w - 96, 30, juce::Justification::centred, true);
}

} // namespace nativeUI
