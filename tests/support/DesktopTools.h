#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace velktest
{
// The X tools that drive and inspect the test display (xdotool, xwininfo,
// import): real pointer clicks, windows found by their title, screenshots.
// Message thread. Tools run through velktest::runTool (TestSupport.h).

// A real left click at a point of the screen.
bool clickAt (juce::Point<int> screenPoint);

// The id of the first viewable top-level window named exactly title, or "".
juce::String findWindow (const juce::String& title);
bool waitForWindow (const juce::String& title, int timeoutMs);

// A window's client area on the screen, empty when it cannot be measured.
juce::Rectangle<int> windowBounds (const juce::String& windowId);

// Saves an image of a window (or "root") among the build's test artefacts;
// answers the file, or a non-existent one when import failed.
juce::File screenshot (const juce::String& windowId, const juce::String& fileName);

// The same, taken again (pumping the message loop between tries) until the
// image holds more than a blank window's few hundred bytes or timeoutMs pass:
// a loaded machine may not have painted a new window yet.
juce::File paintedScreenshot (const juce::String& windowId, const juce::String& fileName, int timeoutMs = 5000);
} // namespace velktest
