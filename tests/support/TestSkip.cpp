#include "TestSkip.h"

#include <juce_core/juce_core.h>

namespace velktest
{
bool runsInCi()
{
    return juce::SystemStats::getEnvironmentVariable ("CI", {}) == "true";
}

bool anotherConsoleRuns()
{
    // The lock JUCE takes for the application named "VELK KORVAN".
    juce::InterProcessLock lock ("juceAppLock_VELK KORVAN");

    if (!lock.enter (0))
        return true;

    lock.exit();
    return false;
}
} // namespace velktest
