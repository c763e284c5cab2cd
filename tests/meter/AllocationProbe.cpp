#include "AllocationProbe.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<size_t> s_cbLargest{0};

void Note(size_t size) noexcept
{
    size_t seen = s_cbLargest.load();
    while (size > seen && !s_cbLargest.compare_exchange_weak(seen, size)) {
    }
}

void *Allocate(size_t size) noexcept
{
    Note(size);
    return std::malloc(size != 0 ? size : 1);
}

void *AllocateOrThrow(size_t size)
{
    void *p = Allocate(size);
    if (!p)
        throw std::bad_alloc();
    return p;
}

} // namespace

namespace allocationprobe {

void Reset() noexcept
{
    s_cbLargest = 0;
}

size_t Largest() noexcept
{
    return s_cbLargest.load();
}

} // namespace allocationprobe

void *operator new(size_t size) { return AllocateOrThrow(size); }
void *operator new[](size_t size) { return AllocateOrThrow(size); }
void *operator new(size_t size, const std::nothrow_t &) noexcept { return Allocate(size); }
void *operator new[](size_t size, const std::nothrow_t &) noexcept { return Allocate(size); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, size_t) noexcept { std::free(p); }
void operator delete[](void *p, size_t) noexcept { std::free(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { std::free(p); }
