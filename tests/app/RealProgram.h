#pragma once

#include <juce_core/juce_core.h>

// Looking at the real program's windows on the test display through the X
// tools (xwininfo), as a person would see them.
namespace realprogram
{
// The main window's title.
inline const juce::String windowTitle ("VELK KORVAN Native Preview");

// Runs a tool and answers its standard output.
juce::String runTool (const juce::StringArray& args);

// The full path of a program found on PATH, or the name itself.
juce::String toolPath (const juce::String& program);

// Number of top-level windows carrying exactly the title.
int countWindows (const juce::String& title);

// The id of the first mapped window named exactly the title, or an empty string.
juce::String findWindow (const juce::String& title);
} // namespace realprogram
