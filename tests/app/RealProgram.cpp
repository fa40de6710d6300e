/*
 * Counts windows by searching the text of a fresh window tree listing.
 */
#include "RealProgram.h"

#include "DesktopTools.h"
#include "TestSupport.h"

namespace realprogram
{
int countWindows (const juce::String& title)
{
    int count = 0;

    // The added quotes keep "Audio" from matching a longer title such as "Audio Setup".
    for (auto& line : juce::StringArray::fromLines (velktest::windowTree()))
        if (line.contains ("\"" + title + "\""))
            ++count;

    return count;
}
} // namespace realprogram
