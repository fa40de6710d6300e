#pragma once

// Runs the jobs of one rack pass (channel racks, or the racks of one family).
// For now every job runs on the calling thread, one after another; the pool
// keeps the interface the engine's rack passes dispatch through.
// Audio thread: dispatch. Message thread: construction, destruction.
class AudioRackWorkers final
{
public:
    using JobFunction = void (*) (void* data, int jobIndex);

    // requested < 0: automatic count; otherwise at most 4.
    explicit AudioRackWorkers (int requested);
    ~AudioRackWorkers();

    // Audio thread: runs function (data, k) for every k in 0 .. jobCount - 1
    // and returns when all are done.
    void dispatch (int jobCount, JobFunction function, void* data) noexcept;

    // Worker threads started (reported by the load statistics).
    int getNumStarted() const noexcept { return 0; }

private:
    AudioRackWorkers (const AudioRackWorkers&) = delete;
    AudioRackWorkers& operator= (const AudioRackWorkers&) = delete;
};
