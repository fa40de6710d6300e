/*
 * Stands in for the C heap functions and the global operator new and delete, tallies their calls
 * on armed threads and hands the work to glibc. Each entry point takes its own return address,
 * which is looked up in a table of plug-in code ranges to pick the host or the plug-in total.
 * Arming a thread rebuilds that table first, so a module has to be loaded before the last rebuild
 * for its calls to be charged to it. The totals are shared by all threads, while the armed flag
 * belongs to one thread.
 */
#include "AllocationCounter.h"

#include <link.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>

// glibc's own entry points: the replacements below count, then hand every
// call to the one real heap, so memory crosses freely between them and libc.
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void __libc_free (void*);
    void* __libc_memalign (std::size_t, std::size_t);
    void* __libc_valloc (std::size_t);
    void* __libc_pvalloc (std::size_t);
}

namespace
{
// These totals only rise and are not reset; a counter reports the difference from its starting
// values, so nested counters do not disturb each other.
std::atomic<std::size_t> hostAllocations{0}, hostFrees{0}, pluginAllocations{0}, pluginFreeCount{0};

// Constant-initialised: safe to read from inside malloc on any thread.
thread_local bool armed = false;

// Code ranges of loaded plug-in modules. Readers see either the old or the
// new table; a reader racing a refresh may see none, which charges the host.
constexpr int maxRanges = 256;
// Entry i is the half-open range from rangeBegin[i] to rangeEnd[i]; only entries below rangeCount
// are looked at.
std::atomic<std::uintptr_t> rangeBegin[maxRanges], rangeEnd[maxRanges];
std::atomic<int> rangeCount{0};
std::mutex refreshLock;

// The slash after the extension makes this match a file inside a bundle:
// "/p/Foo.vst3/Contents/Foo.so" matches, a plain file "/p/Foo.vst3" does not.
bool isPluginModule (const char* path)
{
    return path != nullptr && (std::strstr (path, ".vst3/") != nullptr || std::strstr (path, ".lv2/") != nullptr);
}

// Called by dl_iterate_phdr once per loaded module; data points to the running number of ranges
// filled, which carries over from one module to the next.
int addModuleRanges (dl_phdr_info* info, std::size_t, void* data)
{
    auto& n = *static_cast<int*> (data);

    if (!isPluginModule (info->dlpi_name))
        return 0;

    // Once the table is full, further ranges are dropped and calls from them count as the host's.
    for (int i = 0; i < info->dlpi_phnum && n < maxRanges; ++i)
    {
        const auto& segment = info->dlpi_phdr[i];

        // Return addresses lie in executable code, so data segments would only use up entries.
        if (segment.p_type == PT_LOAD && (segment.p_flags & PF_X) != 0)
        {
            // Segment addresses are relative to where the module was loaded: load address
            // 0x70000000, p_vaddr 0x1000 and p_memsz 0x500 give 0x70001000 up to, but not
            // including, 0x70001500.
            const auto begin = static_cast<std::uintptr_t> (info->dlpi_addr + segment.p_vaddr);
            rangeBegin[n].store (begin, std::memory_order_relaxed);
            rangeEnd[n].store (begin + segment.p_memsz, std::memory_order_relaxed);
            ++n;
        }
    }

    // Zero tells dl_iterate_phdr to go on to the next module; any other value would end the walk.
    return 0;
}

bool isFromPlugin (const void* caller) noexcept
{
    const auto address = reinterpret_cast<std::uintptr_t> (caller);
    // Pairs with the release store in notePluginModules, so the entries counted by n are visible
    // before they are read.
    const auto n = rangeCount.load (std::memory_order_acquire);

    for (int i = 0; i < n; ++i)
        if (address >= rangeBegin[i].load (std::memory_order_relaxed) && address < rangeEnd[i].load (std::memory_order_relaxed))
            return true;

    return false;
}

// Runs inside malloc itself, so it must not allocate: on an armed thread that would call straight
// back in here. The address lookup is skipped on unarmed threads.
void noteAllocation (const void* caller) noexcept
{
    if (armed)
        (isFromPlugin (caller) ? pluginAllocations : hostAllocations).fetch_add (1, std::memory_order_relaxed);
}

// Freeing null does nothing, so it is not counted.
void noteFree (void* p, const void* caller) noexcept
{
    if (armed && p != nullptr)
        (isFromPlugin (caller) ? pluginFreeCount : hostFrees).fetch_add (1, std::memory_order_relaxed);
}

// The call is noted before the result is known, so a failed request counts too.
void* alignedAllocate (std::size_t alignment, std::size_t size, const void* caller) noexcept
{
    noteAllocation (caller);
    return __libc_memalign (alignment, size);
}

void* newAllocate (std::size_t size, std::size_t alignment, const void* caller)
{
    noteAllocation (caller);

    // operator new must return a non-null pointer even for size zero; asking for one byte leaves
    // null to mean failure alone.
    if (size == 0)
        size = 1;

    // malloc already aligns to max_align_t, so only stricter requests need memalign. With a limit
    // of 16, an alignment of 64 goes to memalign, while the 0 passed by plain new goes to malloc.
    auto* p = alignment > alignof (std::max_align_t) ? __libc_memalign (alignment, size) : __libc_malloc (size);

    if (p == nullptr)
        throw std::bad_alloc();

    return p;
}

// Same path as newAllocate, but a failure comes back as null instead of an exception.
void* newAllocateNoThrow (std::size_t size, std::size_t alignment, const void* caller) noexcept
{
    noteAllocation (caller);

    if (size == 0)
        size = 1;

    return alignment > alignof (std::max_align_t) ? __libc_memalign (alignment, size) : __libc_malloc (size);
}

void deleteFree (void* p, const void* caller) noexcept
{
    noteFree (p, caller);
    __libc_free (p);
}
} // namespace

namespace velktest
{
ScopedAllocationCounter::ScopedAllocationCounter()
    : start (hostAllocations.load()), startFrees (hostFrees.load()), startPlugin (pluginAllocations.load()),
      startPluginFrees (pluginFreeCount.load()), wasArmed (armed)
{
    // Refreshed before arming, so a plug-in loaded since the last refresh is charged correctly
    // from the first counted call.
    notePluginModules();
    armed = true;
}

// Restores the earlier state rather than disarming, so an inner counter leaves an outer one
// running. The flag is per thread, so destruction must happen on the constructing thread.
ScopedAllocationCounter::~ScopedAllocationCounter()
{
    armed = wasArmed;
}
std::size_t ScopedAllocationCounter::count() const
{
    return hostAllocations.load() - start;
}
std::size_t ScopedAllocationCounter::frees() const
{
    return hostFrees.load() - startFrees;
}
std::size_t ScopedAllocationCounter::pluginCount() const
{
    return pluginAllocations.load() - startPlugin;
}
std::size_t ScopedAllocationCounter::pluginFrees() const
{
    return pluginFreeCount.load() - startPluginFrees;
}

ScopedThreadArm::ScopedThreadArm() : wasArmed (armed)
{
    notePluginModules();
    armed = true;
}

ScopedThreadArm::~ScopedThreadArm()
{
    armed = wasArmed;
}

std::size_t countedAllocations()
{
    return hostAllocations.load();
}
std::size_t countedFrees()
{
    return hostFrees.load();
}
std::size_t countedPluginAllocations()
{
    return pluginAllocations.load();
}

void notePluginModules()
{
    // dl_iterate_phdr neither allocates nor needs the table, so an armed
    // thread refreshing it counts nothing of its own.
    const std::lock_guard<std::mutex> lock (refreshLock);
    // Starting from zero rebuilds the whole table, so modules unloaded since the last refresh drop
    // out.
    int n = 0;
    dl_iterate_phdr (addModuleRanges, &n);
    // Stored last, with release order, so a reader that sees the new count also sees the entries
    // written before it.
    rangeCount.store (n, std::memory_order_release);
}
} // namespace velktest

// A sanitizer build keeps its runtime's own heap (replacing it would hide
// every allocation from the sanitizer): nothing is replaced and nothing counts,
// so its scripts leave out the allocation tests.
#ifndef VELK_ALLOCATION_COUNTER_PASSIVE

// The C heap. Each counts once, charged to its caller, and forwards to glibc.
#define VELK_CALLER __builtin_return_address (0)

extern "C"
{
    // noinline matters in all these entry points: inlined, the return address would be that of the
    // caller's caller. For the same reason VELK_CALLER is expanded here and not in the helpers.
    __attribute__ ((noinline)) void* malloc (std::size_t size) noexcept
    {
        noteAllocation (VELK_CALLER);
        return __libc_malloc (size);
    }

    __attribute__ ((noinline)) void* calloc (std::size_t count, std::size_t size) noexcept
    {
        noteAllocation (VELK_CALLER);
        return __libc_calloc (count, size);
    }

    // A resize counts as one allocation and no free, even if glibc moves the block.
    __attribute__ ((noinline)) void* realloc (void* p, std::size_t size) noexcept
    {
        // realloc (p, 0) frees; any other size may move the block.
        if (p != nullptr && size == 0)
            noteFree (p, VELK_CALLER);
        else
            noteAllocation (VELK_CALLER);

        return __libc_realloc (p, size);
    }

    __attribute__ ((noinline)) void* reallocarray (void* p, std::size_t count, std::size_t size) noexcept
    {
        std::size_t bytes = 0;

        // With a 64-bit size_t, 2^62 items of 8 bytes overflow. The call then fails uncounted and
        // the old block stays valid.
        if (__builtin_mul_overflow (count, size, &bytes))
        {
            errno = ENOMEM;
            return nullptr;
        }

        if (p != nullptr && bytes == 0)
            noteFree (p, VELK_CALLER);
        else
            noteAllocation (VELK_CALLER);

        return __libc_realloc (p, bytes);
    }

    __attribute__ ((noinline)) void free (void* p) noexcept
    {
        noteFree (p, VELK_CALLER);
        __libc_free (p);
    }

    __attribute__ ((noinline)) void* aligned_alloc (std::size_t alignment, std::size_t size) noexcept
    {
        return alignedAllocate (alignment, size, VELK_CALLER);
    }

    __attribute__ ((noinline)) void* memalign (std::size_t alignment, std::size_t size) noexcept
    {
        return alignedAllocate (alignment, size, VELK_CALLER);
    }

    __attribute__ ((noinline)) int posix_memalign (void** result, std::size_t alignment, std::size_t size) noexcept
    {
        // On 64-bit, 4 fails the first test as it is not a multiple of 8; 24 passes that but fails
        // the second, since 24 & 23 is 16. Rejected calls are not counted.
        if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0)
            return EINVAL;

        noteAllocation (VELK_CALLER);
        auto* p = __libc_memalign (alignment, size);

        if (p == nullptr)
            return ENOMEM;

        *result = p;
        return 0;
    }

    __attribute__ ((noinline)) void* valloc (std::size_t size) noexcept
    {
        noteAllocation (VELK_CALLER);
        return __libc_valloc (size);
    }

    __attribute__ ((noinline)) void* pvalloc (std::size_t size) noexcept
    {
        noteAllocation (VELK_CALLER);
        return __libc_pvalloc (size);
    }
}

// operator new and delete go straight to glibc rather than through malloc
// above, so one allocation counts once, charged to the code that said new.
__attribute__ ((noinline)) void* operator new (std::size_t size)
{
    return newAllocate (size, 0, VELK_CALLER);
}
__attribute__ ((noinline)) void* operator new[] (std::size_t size)
{
    return newAllocate (size, 0, VELK_CALLER);
}

__attribute__ ((noinline)) void* operator new (std::size_t size, std::align_val_t a)
{
    return newAllocate (size, static_cast<std::size_t> (a), VELK_CALLER);
}

__attribute__ ((noinline)) void* operator new[] (std::size_t size, std::align_val_t a)
{
    return newAllocate (size, static_cast<std::size_t> (a), VELK_CALLER);
}

__attribute__ ((noinline)) void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    return newAllocateNoThrow (size, 0, VELK_CALLER);
}

__attribute__ ((noinline)) void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    return newAllocateNoThrow (size, 0, VELK_CALLER);
}

__attribute__ ((noinline)) void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return newAllocateNoThrow (size, static_cast<std::size_t> (a), VELK_CALLER);
}

__attribute__ ((noinline)) void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return newAllocateNoThrow (size, static_cast<std::size_t> (a), VELK_CALLER);
}

// All delete forms end in the same free: glibc needs neither size nor alignment, even for blocks
// from memalign.
__attribute__ ((noinline)) void operator delete (void* p) noexcept
{
    deleteFree (p, VELK_CALLER);
}
__attribute__ ((noinline)) void operator delete[] (void* p) noexcept
{
    deleteFree (p, VELK_CALLER);
}
__attribute__ ((noinline)) void operator delete (void* p, std::size_t) noexcept
{
    deleteFree (p, VELK_CALLER);
}
__attribute__ ((noinline)) void operator delete[] (void* p, std::size_t) noexcept
{
    deleteFree (p, VELK_CALLER);
}
__attribute__ ((noinline)) void operator delete (void* p, std::align_val_t) noexcept
{
    deleteFree (p, VELK_CALLER);
}
__attribute__ ((noinline)) void operator delete[] (void* p, std::align_val_t) noexcept
{
    deleteFree (p, VELK_CALLER);
}

__attribute__ ((noinline)) void operator delete (void* p, std::size_t, std::align_val_t) noexcept
{
    deleteFree (p, VELK_CALLER);
}

__attribute__ ((noinline)) void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept
{
    deleteFree (p, VELK_CALLER);
}

// The nothrow forms run when a constructor throws inside a new (std::nothrow) expression.
__attribute__ ((noinline)) void operator delete (void* p, const std::nothrow_t&) noexcept
{
    deleteFree (p, VELK_CALLER);
}
__attribute__ ((noinline)) void operator delete[] (void* p, const std::nothrow_t&) noexcept
{
    deleteFree (p, VELK_CALLER);
}

#endif
