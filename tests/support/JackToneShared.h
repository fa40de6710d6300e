#pragma once

#include <atomic>

namespace velktest
{
// The block a JackToneClient shares with its tone process (a file both map):
// the process's state and its client's name, and the peak it heard.
struct JackToneShared
{
    enum State : int
    {
        starting,
        ready,
        failed,
        quit // set by the test: the process closes its client and ends
    };

    std::atomic<int> state;
    std::atomic<float> peak;
    char clientName[128]; // written before state becomes ready
};

static_assert (std::atomic<int>::is_always_lock_free && std::atomic<float>::is_always_lock_free,
               "the block is shared between two processes");
} // namespace velktest
