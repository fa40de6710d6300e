// The allocation counter itself: it must see every way onto the heap, or the
// zero-allocation tests of the engine and the racks prove nothing.

#include "AllocationCounter.h"
#include "PluginLoading.h"
#include "RackTestSupport.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

namespace
{
// Keeps the optimiser from removing an allocation whose result is unused.
void* volatile sink = nullptr;

// One way onto the heap. Each function allocates and frees before it returns, so a single call
// must show up in both counts.
struct HeapCase
{
    const char* name;
    std::function<void()> allocateAndFree;
};

const HeapCase heapCases[] = {
    {"malloc",
     []
     {
         sink = std::malloc (24);
         std::free (sink);
     }},
    {"calloc",
     []
     {
         sink = std::calloc (3, 8);
         std::free (sink);
     }},
    {"realloc",
     []
     {
         sink = std::realloc (nullptr, 24);
         // The first call, with a null pointer, acts as malloc. This one takes the other path and
         // grows a live block from 24 to 4096 bytes.
         sink = std::realloc (sink, 4096);
         std::free (sink);
     }},
    {"aligned_alloc",
     []
     {
         sink = std::aligned_alloc (64, 128);
         std::free (sink);
     }},
    {"posix_memalign",
     []
     {
         void* p = nullptr;
         // A failure returns from this lambda alone. The test then goes on to its own checks.
         ASSERT_EQ (posix_memalign (&p, 64, 128), 0);
         sink = p;
         std::free (p);
     }},
    {"memalign",
     []
     {
         sink = memalign (64, 128);
         std::free (sink);
     }},
    {"strdup",
     []
     {
         sink = strdup ("a string the C library copies");
         std::free (sink);
     }},
    {"operator new",
     []
     {
         auto* p = new int (3);
         sink = p;
         delete p;
     }},
    {"operator new[]",
     []
     {
         auto* p = new int[40];
         sink = p;
         delete[] p;
     }},
    {"aligned operator new",
     []
     {
         // An alignment of 128 is above what plain operator new guarantees, so the compiler picks
         // the overloads that take an alignment, for delete as well.
         struct alignas (128) Wide
         {
             char c[128];
         };
         auto* p = new Wide();
         sink = p;
         delete p;
     }},
    {"std::vector",
     []
     {
         // The vector frees its block when the lambda returns, while the caller's counter still
         // exists.
         std::vector<int> v (100);
         sink = v.data();
     }},
    {"juce::HeapBlock",
     []
     {
         juce::HeapBlock<float> block (256);
         sink = block.get();
     }},
    {"juce::Array",
     []
     {
         juce::Array<int> a;
         // An empty Array owns no block, so it takes this add to reach the heap.
         a.add (1);
         sink = a.data();
     }},
    {"juce::String",
     []
     {
         juce::String s ("long enough to need the heap");
         sink = (void*)s.toRawUTF8();
     }},
    {"juce::MemoryBlock",
     []
     {
         juce::MemoryBlock m (512);
         sink = m.getData();
     }},
};

TEST (AllocationCounter, seesEveryWayOntoTheHeapAndEveryFree)
{
    for (const auto& c : heapCases)
    {
        velktest::ScopedAllocationCounter counter;
        c.allocateAndFree();
        // At least one, not exactly one: the realloc case allocates twice, and a library type may
        // do so too.
        EXPECT_GE (counter.count(), 1u) << c.name;
        EXPECT_GE (counter.frees(), 1u) << c.name;
        EXPECT_EQ (counter.pluginCount(), 0u) << c.name;
    }
}

// The two threads take turns through step: 1 lets the other thread allocate unarmed, 2 says it
// has, 3 lets it arm itself and allocate, 4 says it has. The counter is read between turns, when
// the counts are settled.
TEST (AllocationCounter, countsOnlyArmedThreadsAndNothingForFreeingNull)
{
    std::atomic<int> step{0};
    const auto waitFor = [&step] (int value)
    {
        while (step.load() != value)
            std::this_thread::yield();
    };

    std::thread other (
        [&]
        {
            waitFor (1);
            sink = std::malloc (64);
            std::free (sink);
            step = 2;
            waitFor (3);
            const velktest::ScopedThreadArm arm;
            sink = std::malloc (64);
            std::free (sink);
            step = 4;
        });

    // Built after the std::thread, whose constructor allocates on this thread, and before step
    // leaves 0, so the other thread's first malloc happens while the counter exists.
    velktest::ScopedAllocationCounter counter;
    step = 1;
    waitFor (2);
    // EXPECT, not ASSERT: an early return would destroy a joinable thread, which ends the whole
    // process.
    EXPECT_EQ (counter.count(), 0u) << "an unarmed thread";
    EXPECT_EQ (counter.frees(), 0u);

    step = 3;
    waitFor (4);
    EXPECT_EQ (counter.count(), 1u) << "a thread that armed itself";
    EXPECT_EQ (counter.frees(), 1u);

    std::free (nullptr);
    delete static_cast<int*> (nullptr);
    EXPECT_EQ (counter.frees(), 1u) << "freeing null";
    other.join();
}

// The test plug-in no longer hides its allocations: JUCE 7.0.5's VST3 client
// wrapper copies each input bus's channel map on every process call, and that
// copy is charged to the plug-in, not to the host that calls it.
TEST (AllocationCounter, chargesAPluginModuleForTheAllocationsItMakes)
{
    juce::String error;
    auto instance = velktest::loadVst3 (racktest::testBundle ("VelkTestGain"), 48000.0, 512, error);
    ASSERT_NE (instance, nullptr) << error;

    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    juce::MidiBuffer midi;
    // A first block before the counter exists keeps one-time allocations out of the numbers.
    instance->processBlock (buffer, midi);

    velktest::ScopedAllocationCounter counter;

    for (int block = 0; block < 10; ++block)
        instance->processBlock (buffer, midi);

    EXPECT_EQ (counter.pluginCount(), 10u);
    EXPECT_EQ (counter.pluginFrees(), 10u);
    // count() leaves out what is charged to the plug-in: it stays 0 while pluginCount() reaches
    // 10.
    EXPECT_EQ (counter.count(), 0u);
    EXPECT_EQ (counter.frees(), 0u);
}
} // namespace
