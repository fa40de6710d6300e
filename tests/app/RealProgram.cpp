#include "RealProgram.h"

#include "DesktopTools.h"
#include "TestSupport.h"

namespace realprogram
{
bool anotherConsoleRuns()
{
    juce::InterProcessLock lock ("juceAppLock_VELK KORVAN");

    if (!lock.enter (0))
        return true;

    lock.exit();
    return false;
}

int countWindows (const juce::String& title)
{
    int count = 0;

    for (auto& line : juce::StringArray::fromLines (velktest::windowTree()))
        if (line.contains ("\"" + title + "\""))
            ++count;

    return count;
}
} // namespace realprogram
