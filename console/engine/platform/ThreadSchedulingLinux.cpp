/*
 * Reads and changes a thread's scheduling class through the kernel and pthread calls. apply tries
 * the wanted realtime setting, then a lower priority within the process limit, and finally reads
 * back what the thread runs with. Settings outside the realtime classes carry priority 0.
 */
#include "ThreadScheduling.h"

#include <sched.h>
#include <sys/resource.h>

namespace ThreadScheduling
{

bool Setting::isRealtime() const noexcept
{
    return policy == SCHED_FIFO || policy == SCHED_RR;
}

Setting ofThread (int tid) noexcept
{
    Setting s;
    const auto policy = sched_getscheduler (tid);
    // The kernel adds the reset-on-fork flag to the policy it returns; left in, it would make
    // isRealtime miss a realtime thread. A failed query reads as SCHED_OTHER.
    s.policy = policy < 0 ? SCHED_OTHER : (policy & ~SCHED_RESET_ON_FORK);
    sched_param param{};

    if (s.isRealtime() && sched_getparam (tid, &param) == 0)
        s.priority = param.sched_priority;

    return s;
}

Setting ofCallingThread() noexcept
{
    // The kernel's answer, not glibc's cached one: libraries may have changed
    // this thread's class by its kernel id.
    return ofThread (0);
}

Outcome apply (pthread_t thread, Setting wanted) noexcept
{
    if (!wanted.isRealtime())
    {
        const sched_param param{0};
        pthread_setschedparam (thread, SCHED_OTHER, &param);
        return {Setting{SCHED_OTHER, 0}, 0};
    }

    sched_param param{wanted.priority};
    const auto error = pthread_setschedparam (thread, wanted.policy, &param);

    if (error == 0)
        return {wanted, 0};

    // An rtprio limit below the audio thread's priority still allows
    // realtime just under it.
    rlimit limit{};

    // Retries only when the limit lies below the wanted priority: with limit 70 and wanted 80 it
    // tries 70, with limit 90 it does not.
    if (getrlimit (RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && (int)limit.rlim_cur >= 1
        && (int)limit.rlim_cur < wanted.priority)
    {
        param.sched_priority = (int)limit.rlim_cur;

        if (pthread_setschedparam (thread, wanted.policy, &param) == 0)
            return {Setting{wanted.policy, param.sched_priority}, 0};
    }

    int policy = SCHED_OTHER;
    sched_param current{};
    pthread_getschedparam (thread, &policy, &current);
    // The error is the first attempt's, even when the retry was refused too.
    return {Setting{policy, policy == SCHED_FIFO || policy == SCHED_RR ? current.sched_priority : 0}, error};
}

const char* policyName (int policy) noexcept
{
    switch (policy)
    {
    case SCHED_FIFO:
        return "SCHED_FIFO";
    case SCHED_RR:
        return "SCHED_RR";
    case SCHED_OTHER:
        return "SCHED_OTHER";
    case SCHED_BATCH:
        return "SCHED_BATCH";
    case SCHED_IDLE:
        return "SCHED_IDLE";
    default:
        return "unknown";
    }
}
} // namespace ThreadScheduling
