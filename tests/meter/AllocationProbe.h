// Watches the program's global allocator: the largest single request made
// since the last Reset. The test program that links it replaces the global
// operator new and delete with a thin layer over malloc.
#pragma once

#include <cstddef>

namespace allocationprobe {

void Reset() noexcept;
size_t Largest() noexcept;

} // namespace allocationprobe
