// The main of the benchmarks that need JUCE's GUI side: a display, JUCE
// initialised as a standalone program (so it installs its X error handler),
// and a private HOME so the console's files stay out of the user's.

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <cstdlib>

namespace
{
juce::JUCEApplicationBase* createNoApplication()
{
    return nullptr;
}
} // namespace

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);

    if (std::getenv ("DISPLAY") == nullptr)
    {
        std::fprintf (stderr, "%s needs a display (run it under Xvfb)\n", juce::File (argv[0]).getFileName().toRawUTF8());
        return 0;
    }

    char homeTemplate[] = "/tmp/velk-bench-home-XXXXXX";

    if (const char* home = mkdtemp (homeTemplate))
        setenv ("HOME", home, 1);

    {
        juce::JUCEApplicationBase::createInstance = &createNoApplication;
        juce::ScopedJuceInitialiser_GUI juce;
        benchmark::RunSpecifiedBenchmarks();
    }

    juce::File (homeTemplate).deleteRecursively();
    benchmark::Shutdown();
    return 0;
}
