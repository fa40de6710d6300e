// Prints a 64-bit digest of TorvikCore's output bytes and meter readings for
// 1440 settings (every ratio, attack, release and mode, four thresholds, the
// side-chain filter off and on), through odd block sizes, control ramps and
// non-finite input. A change meant to cost less must leave every line alike:
// run it before and after and compare the two outputs. "--baseline" runs
// the SSE2 kernels even where wider ones exist.
#include "TargetPass.h"
#include "TorvikCore.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int frames = 24000;

struct Digest
{
    std::uint64_t value = 1469598103934665603ull;

    void add (const void* data, size_t size)
    {
        const auto* bytes = static_cast<const unsigned char*> (data);

        for (size_t i = 0; i < size; ++i)
            value = (value ^ bytes[i]) * 1099511628211ull;
    }
};

// Bursty stereo material: tones under a gated envelope with noise, a NaN and
// an infinity in one channel each.
std::vector<float> material (int channel)
{
    std::vector<float> x ((size_t)frames);
    std::uint32_t seed = 12345u + (std::uint32_t)channel;

    for (int n = 0; n < frames; ++n)
    {
        seed = seed * 1664525u + 1013904223u;
        const auto noise = (double)(seed >> 8) / 16777216.0 * 2.0 - 1.0;
        const auto gate = ((n / 3000) % 3 == 0) ? 1.0 : 0.15;
        x[(size_t)n] = (float)(gate * (0.7 * std::sin (n * (0.011 + 0.004 * channel)) + 0.2 * noise));
    }

    x[(size_t)(7001 + channel * 3)] = channel == 0 ? std::nanf ("") : INFINITY;
    return x;
}
} // namespace

int main (int argc, char** argv)
{
    velktorvik::TargetPass::forceBaseline (argc > 1 && std::string (argv[1]) == "--baseline");
    const float thresholds[]{-30.0f, -12.0f, -3.0f, 8.0f};
    const float filters[]{0.0f, 120.0f};
    const int blockSizes[]{512, 37, 1, 256, 113, 64, 480};
    const std::vector<float> source[2]{material (0), material (1)};
    Digest all;
    int index = 0;

    for (int ratio = 0; ratio < 3; ++ratio)
        for (int attack = 0; attack < 6; ++attack)
            for (int release = 0; release < 5; ++release)
                for (int reference = 0; reference < 2; ++reference)
                    for (const auto threshold : thresholds)
                        for (const auto hpf : filters)
                        {
                            velktorvik::ControlValues v;
                            v.ratio = (float)ratio, v.attack = (float)attack, v.release = (float)release;
                            v.reference = (float)reference, v.threshold = threshold, v.hpf = hpf;
                            v.makeup = (float)(index % 5) * 2.0f;
                            v.mix = index % 3 == 0 ? 60.0f : 100.0f;
                            v.trim = index % 7 == 0 ? -3.0f : 0.0f;

                            const auto channels = index % 8 == 5 ? 1 : 2;
                            std::vector<float> buffer[2]{source[0], source[1]};
                            velktorvik::TorvikCore core;
                            core.prepare (rate, v);
                            Digest digest;
                            int block = 0;

                            for (int start = 0; start < frames; ++block)
                            {
                                const auto count = std::min (blockSizes[block % 7], frames - start);

                                // Ramps: threshold, mode and mix move once, two thirds in.
                                if (start >= 2 * frames / 3 && start - count < 2 * frames / 3)
                                {
                                    v.threshold -= 6.0f;
                                    v.mix = 100.0f - v.mix * 0.5f;
                                    v.reference = 1.0f - v.reference;
                                }

                                float* pointers[]{buffer[0].data() + start, buffer[1].data() + start};
                                core.process (pointers, channels, count, v);
                                const auto meter = core.meterValue();
                                digest.add (&meter, sizeof (meter));
                                start += count;
                            }

                            for (int c = 0; c < channels; ++c)
                                digest.add (buffer[c].data(), buffer[c].size() * sizeof (float));

                            std::printf ("%4d %016llx\n", index, (unsigned long long)digest.value);
                            all.add (&digest.value, sizeof (digest.value));
                            ++index;
                        }

    std::printf ("all %016llx\n", (unsigned long long)all.value);
    return 0;
}
