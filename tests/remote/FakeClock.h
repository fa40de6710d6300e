#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

// A monotonic millisecond clock that tests step by hand, so leases, lock-outs
// and stream ends can be checked without waiting for them.
namespace remotetest
{
inline std::atomic<juce::int64> fakeNow{5'000'000'000};

inline juce::int64 fakeClock() noexcept
{
    return fakeNow.load();
}

inline void advanceClock (juce::int64 ms)
{
    fakeNow += ms;
}
} // namespace remotetest
