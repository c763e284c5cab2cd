// A process that has no room for a block above a given size. A 64-bit
// process gets almost any block it asks for, so the out-of-memory paths of a
// store sized by a 32-bit count cannot be reached by asking for too much:
// while a ceiling is in place, the test allocators (CeilingAlignedAlloc.cpp,
// CeilingNothrowNew.cpp) refuse every larger request, on both architectures.
#pragma once

#include <cstddef>

class CAllocationCeiling
{
public:
    explicit CAllocationCeiling(size_t largest) noexcept;
    ~CAllocationCeiling();
    CAllocationCeiling(const CAllocationCeiling &) = delete;
    CAllocationCeiling &operator=(const CAllocationCeiling &) = delete;

    // Whether a block of this size may be had; a refused size is noted.
    static bool Allows(size_t bytes) noexcept;
    // The largest request refused since this ceiling was put in place, or 0.
    size_t LargestRefused() const noexcept;

private:
    size_t m_previous;
};
