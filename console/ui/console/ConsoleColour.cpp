// The NAME COLOR window of the root console and the colour it stores into the
// selected strip. A second console acts through its host's. Message thread.

#include "ui/console/ChannelColourDialog.h"
#include "ui/console/ConsoleSurface.h"

namespace nativeUI
{

namespace
{
// The touch that closed the window must not open it again.
constexpr double colourCloseHoldMs = 750.0;
} // namespace

// Follows host from console to console until one has none, so the root returns itself.
Console& Console::rootConsole() noexcept
{
    return host != nullptr ? host->rootConsole() : *this;
}

void Console::showChannelColour (int stripId)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto& root = rootConsole();

    // The window, its hold time and the strip it edits belong to the root alone, so a second
    // console forwards the call before touching any of them.
    if (&root != this)
    {
        root.showChannelColour (stripId);
        return;
    }

    // Both tests come before selectedStrip is written, because the title and the label index the
    // strips with it.
    if (clock() < colourHoldUntil || !juce::isPositiveAndBelow (stripId, StripIds::numStrips))
        return;

    model().selectedStrip = stripId;
    selectedLabel.setText ("SELECTED\n" + model().strips[(size_t)stripId].name, juce::dontSendNotification);

    if (colourWindow == nullptr)
    {
        juce::Component::SafePointer<Console> safe (this);
        colourWindow = std::make_unique<ChannelColourDialog> (
            [safe] (const juce::String& colour)
            {
                if (safe != nullptr)
                    safe->applyChannelColour (colour);
            });
        colourWindow->setLookAndFeel (&surface->getLook());
        colourWindow->onClose = [safe]
        {
            // The hold runs from the close: a window closed at 10000 ms stays shut until the clock
            // reads 10750.
            if (safe != nullptr)
                safe->colourHoldUntil = safe->clock() + colourCloseHoldMs;
        };
        colourWindow->centreAroundComponent (this, 420, 440);
    }

    if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForPoint (getScreenPosition()))
        colourWindow->setBounds (display->userArea.withSizeKeepingCentre (420, 440));
    else
        colourWindow->setSize (420, 440);

    colourWindow->setAlwaysOnTop (true);
    colourWindow->setVisible (true);
    // The window is kept and reused, so its title must follow the strip chosen this time.
    syncColourWindowTitle();

    if (colourWindow->isMinimised())
        colourWindow->setMinimised (false);

    colourWindow->toFront (true);
}

void Console::applyChannelColour (const juce::String& colour)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto& root = rootConsole();

    if (&root != this)
    {
        root.applyChannelColour (colour);
        return;
    }

    // The colour goes to the strip selected when it arrives, which need not be the one the window
    // was opened for.
    const int s = model().selectedStrip;

    // Only eight hex digits pass: "ff58e6e0" is stored, while "58e6e0" has six and leaves the
    // strip as it was.
    if (!juce::isPositiveAndBelow (s, StripIds::numStrips) || colour.length() != 8 || !colour.containsOnly ("0123456789abcdefABCDEF"))
        return;

    model().strips[(size_t)s].nameColour = colour;
    // The surface sends the new scribble colours.
    resetSurfaceFeedback();
    refreshStripViews (-1);
    syncColourWindowTitle();
    repaint();
}

void Console::syncColourWindowTitle()
{
    if (colourWindow == nullptr)
        return;

    const auto title = "NAME COLOR / " + model().strips[(size_t)model().selectedStrip].name;

    if (colourWindow->getName() != title)
        colourWindow->setName (title);
}

} // namespace nativeUI
