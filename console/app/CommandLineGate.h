#pragma once

#include <juce_core/juce_core.h>

// What the command line asks this process to be.
struct CommandLineGate
{
    enum class Mode
    {
        mixer,     // empty command line: open the main window
        scanChild, // "--scan-vst3" <module> <result>
        quit       // anything else: end at once, touch nothing
    };

    Mode mode = Mode::quit;
    juce::String modulePath, resultPath;

    static CommandLineGate parse (const juce::String& commandLine);

    // The same decision from the process's exact arguments (without the
    // program's own path). The scanner child's paths are taken byte for byte:
    // re-joining and re-splitting them would break paths with quotes or tabs.
    // They are handed on quoted, as tokens, so the child's unquoting gives
    // back each argument unchanged.
    static CommandLineGate parse (const juce::StringArray& arguments);

    // The framework asks this before initialise: only scanner children may
    // run beside a running console.
    static bool allowsSecondInstance (const juce::String& commandLine);
};
