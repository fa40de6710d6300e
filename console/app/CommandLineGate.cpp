/*
 * Sorts a command line into three outcomes: exactly three tokens led by the scan switch give a
 * scan child with its two paths, blank input gives the mixer, and whatever else keeps the default,
 * quit.
 */
#include "app/CommandLineGate.h"

CommandLineGate CommandLineGate::parse (const juce::String& commandLine)
{
    juce::StringArray tokens;
    tokens.addTokens (commandLine, " \n\r\t", "\"");

    CommandLineGate gate;

    if (tokens.size() == 3 && tokens[0] == "--scan-vst3")
    {
        gate.mode = Mode::scanChild;
        gate.modulePath = tokens[1];
        gate.resultPath = tokens[2];
    }
    else if (commandLine.trim().isEmpty())
    {
        gate.mode = Mode::mixer;
    }

    return gate;
}

CommandLineGate CommandLineGate::parse (const juce::StringArray& arguments)
{
    CommandLineGate gate;

    if (arguments.size() == 3 && arguments[0] == "--scan-vst3")
    {
        gate.mode = Mode::scanChild;
        gate.modulePath = "\"" + arguments[1] + "\"";
        gate.resultPath = "\"" + arguments[2] + "\"";
    }
    else if (arguments.joinIntoString (" ").trim().isEmpty())
    {
        gate.mode = Mode::mixer;
    }

    return gate;
}

bool CommandLineGate::allowsSecondInstance (const juce::String& commandLine)
{
    // Tests the prefix alone: a scan line with the wrong number of paths passes here, and parse
    // then answers quit.
    return commandLine.startsWith ("--scan-vst3 ");
}
