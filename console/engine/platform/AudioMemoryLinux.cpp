/*
 * Maps anonymous private pages, asks the kernel to keep them out of forks and to lock them, and
 * records which requests succeeded; a refusal still leaves usable memory.
 */
#include "AudioMemory.h"

#include <sys/mman.h>
#include <unistd.h>

AudioMemory::~AudioMemory()
{
    release();
}

void* AudioMemory::allocate (size_t numBytes)
{
    release();

    if (numBytes == 0)
        return nullptr;

    void* mapped = mmap (nullptr, numBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);

    if (mapped == MAP_FAILED)
        return nullptr;

    data = mapped;
    size = numBytes;
    keptFromFork = madvise (data, size, MADV_DONTFORK) == 0;
    // Without a memlock allowance the pages are only touched in: they are
    // resident until memory runs short.
    locked = mlock (data, size) == 0;

    const auto page = (size_t)sysconf (_SC_PAGESIZE);

    // One write per page makes it resident: 10000 bytes with 4096-byte pages are touched at 0,
    // 4096 and 8192. volatile keeps the compiler from dropping the writes.
    if (!locked)
        for (size_t offset = 0; offset < size; offset += page)
            static_cast<volatile char*> (data)[offset] = 0;

    return data;
}

void AudioMemory::release() noexcept
{
    if (data != nullptr)
        munmap (data, size);

    data = nullptr;
    size = 0;
    keptFromFork = locked = false;
}
