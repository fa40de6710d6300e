#pragma once

#include <chrono>
#include <cstdint>

// A 64-bit monotonic millisecond clock for time-outs and the status line
// (a 32-bit tick would wrap after 49.7 days of uptime). Any thread.
namespace lan
{
inline int64_t nowMs() noexcept
{
    using namespace std::chrono;
    return duration_cast<milliseconds> (steady_clock::now().time_since_epoch()).count();
}

inline double nowMsPrecise() noexcept
{
    using namespace std::chrono;
    return duration<double, std::milli> (steady_clock::now().time_since_epoch()).count();
}
} // namespace lan
