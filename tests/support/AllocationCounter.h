#pragma once

#include <cstddef>

namespace velktest
{
// Counts heap allocations and frees made on the threads that are armed,
// while they are armed. Link velk_alloc_counter into the test executable: it
// replaces malloc, calloc, realloc, free, the aligned forms and every global
// operator new and delete, so JUCE's own containers (which use malloc) and
// loaded plug-in modules are seen as well as the host's own code.
//
//   {
//       velktest::ScopedAllocationCounter counter;   // arms this thread
//       engine.audioDeviceIOCallbackWithContext (...);
//       EXPECT_EQ (counter.count(), 0u);
//       EXPECT_EQ (counter.frees(), 0u);
//   }
//
// Each call is charged to the code that made it, by its return address:
// calls made from inside a loaded plug-in module (a .vst3 or .lv2 bundle)
// count as the plug-in's, everything else (the host, JUCE, libjack, the C and
// C++ libraries) as the host's. A plug-in calling a host or library function
// that allocates is charged to the host, so the host figure never hides one.
//
// Other threads (workers) arm themselves with ScopedThreadArm and add to the
// same global counts while armed.
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter();
    ~ScopedAllocationCounter();

    // Host allocations (malloc, calloc, realloc to a new size, aligned forms,
    // operator new) since construction, on every armed thread.
    std::size_t count() const;
    // Host frees of a non-null pointer (free, realloc to size 0, operator delete).
    std::size_t frees() const;
    // The same, made from inside loaded plug-in modules.
    std::size_t pluginCount() const;
    std::size_t pluginFrees() const;

private:
    std::size_t start, startFrees, startPlugin, startPluginFrees;
    bool wasArmed;
};

class ScopedThreadArm
{
public:
    ScopedThreadArm();
    ~ScopedThreadArm();

private:
    bool wasArmed;
};

// Totals counted so far on armed threads.
std::size_t countedAllocations();
std::size_t countedFrees();
std::size_t countedPluginAllocations();

// Re-reads which loaded modules are plug-ins. Arming does it too; call it
// after loading a plug-in while a counter is already armed.
void notePluginModules();
} // namespace velktest
