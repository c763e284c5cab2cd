// The 32-byte aligned allocator of work buffers.
#pragma once

#include <cstddef>

namespace trv7ipp {

constexpr size_t kAlignment = 32;

// Null when the storage cannot be obtained (also for sizes that would
// overflow the allocator's own bookkeeping).
void *Malloc(size_t n) noexcept;
// Keeps the old content in front; on failure returns null and leaves the
// old block allocated and unchanged.
void *Realloc(void *block, size_t n) noexcept;
void Free(void *block) noexcept;

} // namespace trv7ipp
