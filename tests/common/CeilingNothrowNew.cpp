// The non-throwing array new of a test program, under a CAllocationCeiling.
// Replacing it is the standard's own hook; the block comes from the ordinary
// array new, so the ordinary array delete releases it.
#include <new>

#include "CAllocationCeiling.h"

void *operator new[](std::size_t size, const std::nothrow_t &) noexcept
{
    if (!CAllocationCeiling::Allows(size))
        return nullptr;
    try {
        return ::operator new[](size);
    } catch (...) {
        return nullptr;
    }
}
