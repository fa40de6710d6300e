#pragma once

#include <cstddef>

// Memory that the audio thread writes every block, kept out of fork's
// copy-on-write and locked in RAM where the system allows. A fork anywhere in
// the process (a plug-in's toolkit starting a helper program, a file dialog)
// otherwise write-protects every page of the process, and the audio thread's
// next write to each page faults and copies it. Whole pages of its own, so
// no other object shares them (a child process never sees these pages).
// Message thread, while no callback uses the memory.
class AudioMemory final
{
public:
    AudioMemory() = default;
    ~AudioMemory();

    AudioMemory (const AudioMemory&) = delete;
    AudioMemory& operator= (const AudioMemory&) = delete;

    // Zeroed memory for at least numBytes; the previous block is released.
    // Null when the system has no memory for it.
    void* allocate (size_t numBytes);

    void* get() const noexcept { return data; }

    // Whether the pages stay in the parent alone on fork, and are locked.
    bool isKeptFromFork() const noexcept { return keptFromFork; }
    bool isLocked() const noexcept { return locked; }

private:
    void release() noexcept;

    void* data = nullptr;
    size_t size = 0;
    bool keptFromFork = false, locked = false;
};
