#pragma once

#include <pthread.h>

// The operating system's scheduling classes for threads: the realtime ones
// (SCHED_FIFO, SCHED_RR, priority 1-99) and normal time sharing. Nothing here
// allocates or locks, so the audio thread may call it; each call is one or
// two system calls.
namespace ThreadScheduling
{
struct Setting
{
    int policy = 0;   // SCHED_OTHER, SCHED_FIFO, SCHED_RR ...
    int priority = 0; // 1-99 for the realtime policies, else 0

    bool isRealtime() const noexcept;
    bool operator== (const Setting& other) const noexcept { return policy == other.policy && priority == other.priority; }
    bool operator!= (const Setting& other) const noexcept { return !(*this == other); }
};

struct Outcome
{
    Setting setting; // what the thread runs with afterwards
    int error = 0;   // errno of a refused realtime request, 0 when granted
};

// The calling thread's setting, read from the kernel.
Setting ofCallingThread() noexcept;

// The setting of any thread of this process by its kernel thread id.
Setting ofThread (int tid) noexcept;

// Gives a thread the wanted setting. A realtime setting the system refuses
// at its priority is tried once more at the highest priority the process's
// RLIMIT_RTPRIO allows; refused again, the thread is left as it was (normal
// time sharing) and the error is answered. A non-realtime setting puts the
// thread back to normal time sharing.
Outcome apply (pthread_t thread, Setting wanted) noexcept;

// "SCHED_FIFO", "SCHED_RR", "SCHED_OTHER" ...; never null.
const char* policyName (int policy) noexcept;
} // namespace ThreadScheduling
