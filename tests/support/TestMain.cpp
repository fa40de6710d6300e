// Test entry point shared by every test executable.
//
// Every test process gets a private HOME (and no XDG overrides), so the data
// folder and the single-instance lock never touch a real user's files. JUCE is
// initialised as for a standalone program so its X error handler is
// installed; Xlib's default handler would exit on the first harmless error.

#include "TestLane.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <csignal>
#include <cstring>

namespace
{
juce::JUCEApplicationBase* createNoApplication() { return nullptr; }

bool isListingOnly (int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp (argv[i], "--gtest_list_tests") == 0)
            return true;

    return false;
}
} // namespace

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    if (isListingOnly (argc, argv))
        return RUN_ALL_TESTS();

    velktest::enterConsoleLane();

    // A peer that closes its socket mid-write must not end the test process.
    std::signal (SIGPIPE, SIG_IGN);

    char homeTemplate[] = "/tmp/velk-test-home-XXXXXX";
    const char* home = mkdtemp (homeTemplate);

    if (home == nullptr)
        return 3;

    setenv ("HOME", home, 1);
    unsetenv ("XDG_CONFIG_HOME");
    unsetenv ("XDG_DATA_HOME");

    int result = 0;

    {
        juce::JUCEApplicationBase::createInstance = &createNoApplication;
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    juce::File (home).deleteRecursively();
    return result;
}
