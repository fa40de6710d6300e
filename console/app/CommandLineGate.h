#pragma once

#include <juce_core/juce_core.h>

// What the command line asks this process to be.
struct CommandLineGate
{
    enum class Mode
    {
        mixer,      // empty command line: open the main window
        scanChild,  // "--scan-vst3" <module> <result>
        quit        // anything else: end at once, touch nothing
    };

    Mode mode = Mode::quit;
    juce::String modulePath, resultPath;

    static CommandLineGate parse (const juce::String& commandLine);

    // The framework asks this before initialise: only scanner children may
    // run beside a running console.
    static bool allowsSecondInstance (const juce::String& commandLine);
};
