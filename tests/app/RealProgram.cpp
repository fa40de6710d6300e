#include "RealProgram.h"

namespace realprogram
{
juce::String runTool (const juce::StringArray& args)
{
    juce::ChildProcess p;

    if (!p.start (args, juce::ChildProcess::wantStdOut))
        return {};

    auto out = p.readAllProcessOutput();
    p.waitForProcessToFinish (5000);
    return out;
}

juce::String toolPath (const juce::String& program)
{
    for (auto& dir : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {}))
        if (auto f = juce::File (dir).getChildFile (program); f.existsAsFile())
            return f.getFullPathName();

    return program;
}

int countWindows (const juce::String& title)
{
    int count = 0;

    for (auto& line : juce::StringArray::fromLines (runTool ({"xwininfo", "-root", "-tree"})))
        if (line.contains ("\"" + title + "\""))
            ++count;

    return count;
}

juce::String findWindow (const juce::String& title)
{
    for (auto& line : juce::StringArray::fromLines (runTool ({"xwininfo", "-root", "-tree"})))
    {
        if (!line.contains ("\"" + title + "\""))
            continue;

        const auto id = line.trim().upToFirstOccurrenceOf (" ", false, false);

        if (runTool ({"xwininfo", "-id", id}).contains ("IsViewable"))
            return id;
    }

    return {};
}
} // namespace realprogram
