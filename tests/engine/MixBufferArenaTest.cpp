// The arena's channels: silent, on cache-line starts, never overlapping
// another's samples, and spread over the L1 cache's sets, for every size a
// device may bring, again and again; and out of reach of fork's
// copy-on-write, so a fork elsewhere in the process costs the audio thread's
// writes no page faults.

#include "MixBufferArena.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

TEST (MixBufferArena, channelsAreSilentSeparateAlignedAndSpreadOverTheCacheSets)
{
    MixBufferArena arena;
    juce::AudioBuffer<float> a, b, c;

    for (const auto samples : {512, 64, 1, 100, 4096, 512})
    {
        arena.prepare ({{&a, 48}, {&b, 2}, {&c, 40}}, samples);
        std::vector<std::pair<const float*, const float*>> spans;
        std::set<uintptr_t> sets;

        for (auto* buffer : {&a, &b, &c})
        {
            ASSERT_EQ (buffer->getNumSamples(), samples);

            for (int ch = 0; ch < buffer->getNumChannels(); ++ch)
            {
                const auto* data = buffer->getReadPointer (ch);
                EXPECT_EQ (reinterpret_cast<uintptr_t> (data) % 64, 0u);
                EXPECT_TRUE (std::all_of (data, data + samples, [] (float x) { return x == 0.0f; }));
                spans.push_back ({data, data + samples});
                sets.insert ((reinterpret_cast<uintptr_t> (data) / 64) % 64); // 64 sets of a 4 KB way
            }
        }

        std::sort (spans.begin(), spans.end());

        for (size_t i = 1; i < spans.size(); ++i)
            EXPECT_LE (spans[i - 1].second, spans[i].first) << samples << " samples";

        // 90 channels: every set of a way holds the start of some channel.
        EXPECT_EQ (sets.size(), 64u) << samples << " samples";

        // Written channels are cleared by the next prepare.
        a.getWritePointer (3)[0] = 1.0f;
    }
}

TEST (MixBufferArena, aForkLeavesTheChannelsOutOfTheChildAndWritableWithoutFaults)
{
    MixBufferArena arena;
    juce::AudioBuffer<float> mix;
    arena.prepare ({{&mix, 200}}, 512);

    auto writeEverySample = [&mix]
    {
        for (int ch = 0; ch < mix.getNumChannels(); ++ch)
            std::fill_n (mix.getWritePointer (ch), mix.getNumSamples(), 0.5f);
    };

    auto threadMinorFaults = []
    {
        rusage usage{};
        getrusage (RUSAGE_THREAD, &usage);
        return usage.ru_minflt;
    };

    writeEverySample();
    const auto page = (uintptr_t)sysconf (_SC_PAGESIZE);
    auto* firstPage = reinterpret_cast<void*> (reinterpret_cast<uintptr_t> (mix.getReadPointer (0)) & ~(page - 1));

    const auto child = fork();
    ASSERT_GE (child, 0);

    if (child == 0)
    {
        // In the child the pages are not mapped at all.
        unsigned char resident = 0;
        _exit (mincore (firstPage, page, &resident) == -1 && errno == ENOMEM ? 0 : 1);
    }

    int status = 0;
    ASSERT_EQ (waitpid (child, &status, 0), child);
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << "the child saw the mix buffers";

    // 200 channels of 512 samples: about a hundred pages, each a copy-on-write
    // fault after a fork if the pages were shared with the child. The buffer
    // object and this thread's stack are shared with the child, so a stack
    // page not yet written since the fork may still take one.
    const auto before = threadMinorFaults();
    writeEverySample();
    EXPECT_LE (threadMinorFaults() - before, 3);
}
