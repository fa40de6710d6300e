#pragma once

#include "DesktopTools.h"

#include <juce_core/juce_core.h>

// Looking at the real program's windows on the test display through the X
// tools (xwininfo), as a person would see them.
namespace realprogram
{
// The main window's title.
inline const juce::String windowTitle ("VELK KORVAN Native Preview");

// Number of top-level windows carrying exactly the title.
int countWindows (const juce::String& title);

// The id of the first mapped window named exactly the title, or an empty string.
using velktest::findWindow;
} // namespace realprogram
