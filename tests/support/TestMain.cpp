// Test entry point shared by every test executable.
//
// Every test gets a private HOME of its own (and no XDG overrides), so the data
// folder never touches a real user's files, and no test finds files an earlier
// test of the same process left (a whole binary run as one process, in any
// order, behaves as CTest's one process per test). JUCE is
// initialised as for a standalone program so its X error handler is
// installed; Xlib's default handler would exit on the first harmless error.

#include "TestLane.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <string>
#include <utility>

namespace
{
juce::JUCEApplicationBase* createNoApplication() { return nullptr; }

// A fresh HOME inside the process's for each test, made before the fixture
// and removed after it; what outlives a test goes with the process's HOME.
class HomePerTest final : public ::testing::EmptyTestEventListener
{
public:
    explicit HomePerTest (juce::File processHomeToUse) : processHome (std::move (processHomeToUse)) {}

    void OnTestStart (const ::testing::TestInfo&) override
    {
        auto pattern = processHome.getChildFile ("test-XXXXXX").getFullPathName().toStdString();

        if (mkdtemp (pattern.data()) == nullptr)
        {
            ADD_FAILURE() << "no HOME of its own for this test: " << std::strerror (errno);
            return;
        }

        testHome = juce::File (pattern);
        setenv ("HOME", pattern.c_str(), 1);
    }

    void OnTestEnd (const ::testing::TestInfo&) override
    {
        setenv ("HOME", processHome.getFullPathName().toRawUTF8(), 1);

        // A test that stopped between making a folder read-only and
        // undoing it must not leave its HOME behind.
        if (testHome != juce::File())
        {
            testHome.setReadOnly (false, true);
            testHome.deleteRecursively();
        }

        testHome = juce::File();
    }

private:
    juce::File processHome, testHome;
};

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
    ::testing::UnitTest::GetInstance()->listeners().Append (new HomePerTest (juce::File (home)));

    int result = 0;

    {
        juce::JUCEApplicationBase::createInstance = &createNoApplication;
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    juce::File (home).deleteRecursively();
    return result;
}
