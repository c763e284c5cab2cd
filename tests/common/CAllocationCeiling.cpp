#include "CAllocationCeiling.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace {

std::atomic<size_t> g_largest{SIZE_MAX};
std::atomic<size_t> g_largestRefused{0};

} // namespace

CAllocationCeiling::CAllocationCeiling(size_t largest) noexcept : m_previous(g_largest.exchange(largest))
{
    g_largestRefused = 0;
}

CAllocationCeiling::~CAllocationCeiling() { g_largest = m_previous; }

bool CAllocationCeiling::Allows(size_t bytes) noexcept
{
    if (bytes <= g_largest)
        return true;
    size_t seen = g_largestRefused;
    while (seen < bytes && !g_largestRefused.compare_exchange_weak(seen, bytes)) {
    }
    return false;
}

size_t CAllocationCeiling::LargestRefused() const noexcept { return g_largestRefused; }
