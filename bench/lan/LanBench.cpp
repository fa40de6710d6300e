// Audio-thread costs of the LAN return and playback capture readers: a
// 64-tap, 48-channel resampled read per block must stay a small part of a
// block's time (512 frames at 48 kHz: 10.7 ms).

#include "capture/PlaybackCaptureRing.h"
#include "lan/LanReturnRing.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

static void returnRingRead (benchmark::State& state)
{
    const int n = (int) state.range (0);
    auto ring = std::make_unique<LanReturnRing>();
    std::vector<std::vector<float>> in (48, std::vector<float> (2048, 0.25f)), out (48, std::vector<float> (2048));
    std::vector<const float*> inPtr;
    std::vector<float*> outPtr;
    for (int ch = 0; ch < 48; ++ch)
    {
        inPtr.push_back (in[(size_t) ch].data());
        outPtr.push_back (out[(size_t) ch].data());
    }
    // Keep the fill near its target so every read resamples.
    ring->push (inPtr.data(), 2048, 48000);
    ring->push (inPtr.data(), 2048, 48000);
    for (auto _ : state)
    {
        ring->read (outPtr.data(), n);
        while (ring->getQueuedFrames() < 2112 + (uint64_t) n)
            ring->push (inPtr.data(), n, 48000);
        benchmark::DoNotOptimize (out[47][(size_t) n - 1]);
    }
    state.SetItemsProcessed (state.iterations() * n);
}
BENCHMARK (returnRingRead)->Arg (64)->Arg (512)->Arg (2048);

static void playbackCaptureRead (benchmark::State& state)
{
    PlaybackCaptureRing ring;
    std::vector<float> l (512, 0.1f), r (512, 0.1f), outL (512), outR (512);
    for (int i = 0; i < 4; ++i)
        ring.write (l.data(), r.data(), 512);
    for (auto _ : state)
    {
        ring.read (outL.data(), outR.data(), 512, 44100.0, 48000.0, false);
        while (ring.getQueuedFrames() < 2048)
            ring.write (l.data(), r.data(), 441);
        benchmark::DoNotOptimize (outR[511]);
    }
    state.SetItemsProcessed (state.iterations() * 512);
}
BENCHMARK (playbackCaptureRead);

BENCHMARK_MAIN();
