#include "platform/ipp/AlignedAlloc.h"

#include <cstdint>
#include <malloc.h>

namespace trv7ipp {
namespace {

// The runtime adds the alignment and a pointer to every request; a size
// that close to the top of the address space can never be satisfied.
constexpr size_t kMaxRequest = SIZE_MAX - 4 * kAlignment;

} // namespace

void *Malloc(size_t n) noexcept
{
    if (n == 0 || n > kMaxRequest)
        return nullptr;
    return _aligned_malloc(n, kAlignment);
}

void *Realloc(void *block, size_t n) noexcept
{
    if (block == nullptr)
        return Malloc(n);
    if (n == 0 || n > kMaxRequest)
        return nullptr;
    return _aligned_realloc(block, n, kAlignment);
}

void Free(void *block) noexcept
{
    if (block != nullptr)
        _aligned_free(block);
}

} // namespace trv7ipp
