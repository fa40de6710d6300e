#pragma once

#include <cstddef>

namespace velktest
{
// Counts heap allocations (operator new in every form) made on the threads
// that are armed, while they are armed. Link velk_alloc_counter into the test
// executable to replace the global operator new.
//
//   {
//       velktest::ScopedAllocationCounter counter;   // arms this thread
//       engine.audioDeviceIOCallbackWithContext (...);
//       EXPECT_EQ (counter.count(), 0u);
//   }
//
// Other threads (workers) arm themselves with ScopedThreadArm and add to the
// same global count while armed.
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter();
    ~ScopedAllocationCounter();
    std::size_t count() const;

private:
    std::size_t start;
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

// Total allocations counted so far on armed threads.
std::size_t countedAllocations();
} // namespace velktest
