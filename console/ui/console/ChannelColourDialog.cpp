/*
 * Builds a window with one button for each entry of the colour table and reports a click through
 * the callback it was given. Closing runs onClose and then hides the window, so it can be shown
 * again.
 */
#include "ui/console/ChannelColourDialog.h"

#include "ui/widgets/ConsolePalette.h"
#include "ui/widgets/RoutePanel.h"

namespace nativeUI
{

Console::ChannelColourDialog::ChannelColourDialog (std::function<void (const juce::String&)> choose)
    : PlacedWindow ("NAME COLOR", palette::backgroundColour, juce::DocumentWindow::closeButton, false)
{
    auto panel = std::make_unique<RoutePanel>();

    for (const auto& c : colours)
    {
        auto button = std::make_unique<juce::TextButton> (c.text);
        button->setColour (juce::TextButton::buttonColourId, juce::Colour::fromString (c.colour));
        button->getProperties().set ("rowHeight", 42);
        // Each button keeps its own copy of the callback and colour text, since the constructor's
        // parameter is gone when a click comes.
        button->onClick = [choose, colour = juce::String (c.colour)]
        {
            if (choose)
                choose (colour);
        };
        panel->addRow (std::move (button));
    }

    panel->setSize (420, 410);
    setUsingNativeTitleBar (true);
    setResizable (false, false);
    // The window takes over the panel and deletes it.
    setContentOwned (panel.release(), false);
    // On the desktop after the settings that make its native window anew.
    addToDesktop();
}

Console::ChannelColourDialog::~ChannelColourDialog()
{
    // A component must not still refer to a look when that look is destroyed.
    setLookAndFeel (nullptr);
}

void Console::ChannelColourDialog::closeButtonPressed()
{
    if (onClose)
        onClose();

    setVisible (false);
}

} // namespace nativeUI
