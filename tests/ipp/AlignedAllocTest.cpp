#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "platform/ipp/AlignedAlloc.h"

namespace {

bool Aligned(const void *p) { return reinterpret_cast<uintptr_t>(p) % 32 == 0; }

TEST(AlignedAlloc, BlocksAreAlignedTo32Bytes)
{
    for (size_t n : {1u, 7u, 32u, 33u, 4096u, 100000u}) {
        void *p = trv7ipp::Malloc(n);
        ASSERT_NE(nullptr, p) << n;
        EXPECT_TRUE(Aligned(p)) << n;
        std::memset(p, 0xA5, n);
        trv7ipp::Free(p);
    }
}

TEST(AlignedAlloc, ReallocKeepsContentInFrontAndAlignment)
{
    auto *p = static_cast<unsigned char *>(trv7ipp::Malloc(40));
    ASSERT_NE(nullptr, p);
    for (int i = 0; i < 40; ++i)
        p[i] = static_cast<unsigned char>(i);
    for (size_t n : {41u, 5000u, 20u}) {
        p = static_cast<unsigned char *>(trv7ipp::Realloc(p, n));
        ASSERT_NE(nullptr, p) << n;
        EXPECT_TRUE(Aligned(p)) << n;
        for (int i = 0; i < 20; ++i)
            ASSERT_EQ(i, p[i]) << n;
    }
    trv7ipp::Free(p);
}

// Fifteen sixteenths of the address space: 3.75 GiB in a 32-bit process,
// whose own image and system DLLs already sit inside its 2 or 4 GiB; far
// beyond the 47 bits a 64-bit process has. No block of it exists anywhere.
constexpr size_t kBeyondAddressSpace = SIZE_MAX / 16 * 15;

TEST(AlignedAlloc, ImpossibleRequestsFailAndLeaveTheOldBlock)
{
    // Near SIZE_MAX the allocator's bookkeeping itself would overflow.
    for (size_t n : {size_t(0), SIZE_MAX, SIZE_MAX - 16, kBeyondAddressSpace}) {
        void *p = trv7ipp::Malloc(n);
        EXPECT_EQ(nullptr, p) << n;
        trv7ipp::Free(p);
    }

    auto *p = static_cast<unsigned char *>(trv7ipp::Malloc(64));
    ASSERT_NE(nullptr, p);
    std::memset(p, 0x5A, 64);
    for (size_t n : {SIZE_MAX - 8, kBeyondAddressSpace}) {
        // A block that moved anyway has freed the old one: only the new one
        // may be touched then.
        if (void *moved = trv7ipp::Realloc(p, n)) {
            trv7ipp::Free(moved);
            FAIL() << "a block of " << n << " bytes was granted";
        }
    }
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(0x5A, p[i]);
    trv7ipp::Free(p);
}

TEST(AlignedAlloc, NullBlocks)
{
    trv7ipp::Free(nullptr);
    void *p = trv7ipp::Realloc(nullptr, 10);
    ASSERT_NE(nullptr, p);
    EXPECT_TRUE(Aligned(p));
    trv7ipp::Free(p);
}

} // namespace
