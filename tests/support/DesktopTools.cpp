#include "DesktopTools.h"

#include "TestSupport.h"

namespace velktest
{
bool clickAt (juce::Point<int> p)
{
    // No --sync: it waits for ever when the pointer is already there.
    runTool ({"xdotool", "mousemove", juce::String (p.x), juce::String (p.y), "sleep", "0.2", "click", "1"});
    pump (100);
    return true;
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

bool waitForWindow (const juce::String& title, int timeoutMs)
{
    return pumpUntil ([&title] { return findWindow (title).isNotEmpty(); }, timeoutMs);
}

juce::Rectangle<int> windowBounds (const juce::String& windowId)
{
    int x = 0, y = 0, w = 0, h = 0;

    for (auto& line : juce::StringArray::fromLines (runTool ({"xwininfo", "-id", windowId})))
    {
        const auto value = line.fromFirstOccurrenceOf (":", false, false).trim().getIntValue();

        if (line.contains ("Absolute upper-left X"))
            x = value;
        else if (line.contains ("Absolute upper-left Y"))
            y = value;
        else if (line.trim().startsWith ("Width:"))
            w = value;
        else if (line.trim().startsWith ("Height:"))
            h = value;
    }

    return {x, y, w, h};
}

juce::File screenshot (const juce::String& windowId, const juce::String& fileName)
{
    const auto folder = buildDir().getChildFile ("artefacts");
    folder.createDirectory();
    const auto shot = folder.getChildFile (fileName);
    shot.deleteFile();
    runTool ({"import", "-window", windowId, shot.getFullPathName()});
    return shot;
}

juce::File paintedScreenshot (const juce::String& windowId, const juce::String& fileName, int timeoutMs)
{
    // A single-colour window compresses to under 1000 bytes.
    constexpr juce::int64 blankSize = 1000;
    const auto until = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;
    auto shot = screenshot (windowId, fileName);

    while (shot.getSize() <= blankSize && juce::Time::getMillisecondCounter() < until)
    {
        pump (200);
        shot = screenshot (windowId, fileName);
    }
    return shot;
}
} // namespace velktest
