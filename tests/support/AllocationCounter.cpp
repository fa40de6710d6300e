#include "AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
std::atomic<std::size_t> counted { 0 };
thread_local bool armed = false;

void* allocate (std::size_t size, std::size_t alignment = 0)
{
    if (armed)
        counted.fetch_add (1, std::memory_order_relaxed);

    if (size == 0)
        size = 1;

    void* p = nullptr;

    if (alignment > alignof (std::max_align_t))
        p = std::aligned_alloc (alignment, (size + alignment - 1) / alignment * alignment);
    else
        p = std::malloc (size);

    if (p == nullptr)
        throw std::bad_alloc();

    return p;
}
} // namespace

namespace velktest
{
ScopedAllocationCounter::ScopedAllocationCounter() : start (counted.load()), wasArmed (armed) { armed = true; }
ScopedAllocationCounter::~ScopedAllocationCounter() { armed = wasArmed; }
std::size_t ScopedAllocationCounter::count() const { return counted.load() - start; }

ScopedThreadArm::ScopedThreadArm() : wasArmed (armed) { armed = true; }
ScopedThreadArm::~ScopedThreadArm() { armed = wasArmed; }

std::size_t countedAllocations() { return counted.load(); }
} // namespace velktest

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, std::align_val_t a) { return allocate (size, static_cast<std::size_t> (a)); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocate (size, static_cast<std::size_t> (a)); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
