/*
 * Shows a plain dark console with one button in its top right corner that switches the enclosing
 * document window between full screen and windowed mode.
 */
#include "ui/Console.h"

namespace nativeUI
{

Console::Console (bool isPersistent, Console* hostConsole)
    : persistent (isPersistent), host (hostConsole)
{
    fullSizeButton.onClick = [this] { toggleFullSize(); };
    addAndMakeVisible (fullSizeButton);
    setSize (1440, 850);
}

Console::~Console() = default;

void Console::requestClose()
{
    juce::JUCEApplicationBase::quit();
}

void Console::toggleFullSize()
{
    auto* window = findParentComponentOfClass<juce::DocumentWindow>();

    // The console may not sit in a document window yet, and then there is nothing to switch.
    if (window == nullptr)
        return;

    if (window->isFullScreen())
    {
        window->setFullScreen (false);

        // The bounds stay empty until this method has itself entered full screen, so an empty
        // rectangle is not applied.
        if (windowedBounds.getWidth() > 0 && windowedBounds.getHeight() > 0)
            window->setBounds (windowedBounds);
    }
    else
    {
        windowedBounds = window->getBounds();
        window->setFullScreen (true);
    }

    // The text follows the state the window reports after the switch.
    fullSizeButton.setButtonText (window->isFullScreen() ? "WINDOW" : "FULLSIZE");
}

void Console::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff091115));
}

void Console::resized()
{
    fullSizeButton.setBounds (getWidth() - 110, 8, 100, 30);
}

} // namespace nativeUI
