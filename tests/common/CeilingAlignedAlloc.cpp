// The aligned allocator under a CAllocationCeiling: a test program that lists
// this file gets these definitions instead of the library's, which they
// follow (same alignment, same refusals, the old block kept on failure).
#include <cstdint>
#include <malloc.h>

#include "CAllocationCeiling.h"
#include "platform/ipp/AlignedAlloc.h"

namespace trv7ipp {
namespace {

// As in the library: the runtime's own bookkeeping must not wrap.
constexpr size_t kMaxRequest = SIZE_MAX - 4 * kAlignment;

bool Obtainable(size_t n) noexcept
{
    return n != 0 && n <= kMaxRequest && CAllocationCeiling::Allows(n);
}

} // namespace

void *Malloc(size_t n) noexcept
{
    if (!Obtainable(n))
        return nullptr;
    return _aligned_malloc(n, kAlignment);
}

void *Realloc(void *block, size_t n) noexcept
{
    if (block == nullptr)
        return Malloc(n);
    if (!Obtainable(n))
        return nullptr;
    return _aligned_realloc(block, n, kAlignment);
}

void Free(void *block) noexcept
{
    if (block != nullptr)
        _aligned_free(block);
}

} // namespace trv7ipp
