#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "support/CDSFSimpleBuffer.h"

namespace {

// Larger than any block a 32-bit process can get.
constexpr DWORD kImpossible = 0xF0000000u;

std::vector<BYTE> Bytes(size_t n, BYTE first)
{
    std::vector<BYTE> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<BYTE>(first + i);
    return v;
}

std::vector<BYTE> Used(const CDSFSimpleBuffer &b) { return {b.m_pData, b.m_pData + b.m_cbUsed}; }

void ExpectEmpty(const CDSFSimpleBuffer &b)
{
    EXPECT_EQ(nullptr, b.m_pData);
    EXPECT_EQ(0u, b.m_cbCapacity);
    EXPECT_EQ(0u, b.m_cbUsed);
}

// A buffer of capacity `capacity` whose first `used` bytes run 1, 2, 3...
void Fill(CDSFSimpleBuffer &b, DWORD capacity, DWORD used)
{
    ASSERT_EQ(S_OK, b.Allocate(capacity));
    const auto bytes = Bytes(used, 1);
    ASSERT_EQ(used ? S_OK : S_FALSE, b.Append(static_cast<LONG>(used), bytes.data()));
}

TEST(SimpleBuffer, NewBufferHasNoStorage)
{
    CDSFSimpleBuffer b;
    ExpectEmpty(b);
}

TEST(SimpleBuffer, ReserveGrowsButNeverShrinks)
{
    CDSFSimpleBuffer b;
    EXPECT_EQ(S_OK, b.Reserve(0));
    ExpectEmpty(b);

    ASSERT_EQ(S_OK, b.Reserve(40));
    ASSERT_NE(nullptr, b.m_pData);
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(b.m_pData) % 32);
    EXPECT_EQ(40u, b.m_cbCapacity);
    std::memset(b.m_pData, 0x77, 40);
    ASSERT_EQ(S_OK, b.SetUsed(30));

    BYTE *const block = b.m_pData;
    for (DWORD smaller : {40u, 10u, 0u}) {
        EXPECT_EQ(S_OK, b.Reserve(smaller));
        EXPECT_EQ(block, b.m_pData);
        EXPECT_EQ(40u, b.m_cbCapacity);
        EXPECT_EQ(0u, b.m_cbUsed);
    }

    ASSERT_EQ(S_OK, b.Reserve(1000));
    EXPECT_EQ(1000u, b.m_cbCapacity);
    EXPECT_EQ(0u, b.m_cbUsed);
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(b.m_pData) % 32);
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(0x77, b.m_pData[i]) << "the old content stays in front";
}

TEST(SimpleBuffer, ReserveFailureReleasesEverything)
{
    CDSFSimpleBuffer fresh;
    EXPECT_EQ(E_OUTOFMEMORY, fresh.Reserve(kImpossible));
    ExpectEmpty(fresh);

    CDSFSimpleBuffer held;
    Fill(held, 16, 8);
    EXPECT_EQ(E_OUTOFMEMORY, held.Reserve(kImpossible));
    ExpectEmpty(held);
    EXPECT_EQ(S_OK, held.Reserve(8)) << "usable again afterwards";
}

TEST(SimpleBuffer, ZeroFillClearsTheWholeCapacity)
{
    CDSFSimpleBuffer b;
    b.ZeroFill();
    ExpectEmpty(b);

    Fill(b, 37, 20);
    b.ZeroFill();
    EXPECT_EQ(0u, b.m_cbUsed);
    EXPECT_EQ(37u, b.m_cbCapacity);
    EXPECT_EQ(std::vector<BYTE>(37, 0), std::vector<BYTE>(b.m_pData, b.m_pData + 37));
}

TEST(SimpleBuffer, AllocateReplacesTheBlock)
{
    CDSFSimpleBuffer b;
    Fill(b, 16, 16);
    EXPECT_EQ(S_FALSE, b.Allocate(0));
    ExpectEmpty(b);

    EXPECT_EQ(S_OK, b.Allocate(5));
    EXPECT_EQ(5u, b.m_cbCapacity);
    EXPECT_EQ(0u, b.m_cbUsed);

    EXPECT_EQ(E_OUTOFMEMORY, b.Allocate(kImpossible));
    ExpectEmpty(b);
}

TEST(SimpleBuffer, AppendArgumentErrorsChangeNothing)
{
    CDSFSimpleBuffer b;
    Fill(b, 16, 12);
    const BYTE byte = 9;
    const struct
    {
        LONG cb;
        const void *source;
        HRESULT expected;
    } cases[] = {
        {4, nullptr, E_POINTER},
        {0, nullptr, E_POINTER},
        {-1, &byte, E_INVALIDARG},
        {LONG(0x80000000), &byte, E_INVALIDARG},
        {0, &byte, S_FALSE},
    };
    BYTE *const block = b.m_pData;
    for (const auto &c : cases) {
        EXPECT_EQ(c.expected, b.Append(c.cb, c.source)) << c.cb;
        EXPECT_EQ(block, b.m_pData);
        EXPECT_EQ(16u, b.m_cbCapacity);
        EXPECT_EQ(Bytes(12, 1), Used(b));
    }
}

TEST(SimpleBuffer, AppendFillsRoomThenGrowsByExactlyTheCount)
{
    CDSFSimpleBuffer b;
    const auto four = Bytes(4, 100);
    EXPECT_EQ(S_OK, b.Append(4, four.data()));
    EXPECT_EQ(4u, b.m_cbCapacity) << "without storage the first append allocates exactly n";
    EXPECT_EQ(four, Used(b));

    Fill(b, 16, 12);
    BYTE *const block = b.m_pData;
    EXPECT_EQ(S_OK, b.Append(4, four.data()));
    EXPECT_EQ(block, b.m_pData) << "fits in the room";
    EXPECT_EQ(16u, b.m_cbUsed);

    ASSERT_EQ(S_OK, b.SetUsed(12));
    const auto ten = Bytes(10, 50);
    EXPECT_EQ(S_OK, b.Append(10, ten.data()));
    EXPECT_EQ(26u, b.m_cbCapacity);
    EXPECT_EQ(22u, b.m_cbUsed);
    auto expected = Bytes(12, 1);
    expected.insert(expected.end(), ten.begin(), ten.end());
    EXPECT_EQ(expected, Used(b));
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(b.m_pData) % 32);
}

TEST(SimpleBuffer, AppendFromItsOwnBytes)
{
    CDSFSimpleBuffer b;
    Fill(b, 16, 8);
    EXPECT_EQ(S_OK, b.Append(4, b.m_pData + 4));
    auto expected = Bytes(8, 1);
    expected.insert(expected.end(), {5, 6, 7, 8});
    EXPECT_EQ(expected, Used(b));

    // Growing: the source is read before the old block goes.
    EXPECT_EQ(S_OK, b.Append(12, b.m_pData));
    EXPECT_EQ(28u, b.m_cbCapacity);
    expected.insert(expected.end(), expected.begin(), expected.end());
    EXPECT_EQ(expected, Used(b));
}

TEST(SimpleBuffer, AppendGrowthFailureLeavesTheBufferUnchanged)
{
    CDSFSimpleBuffer b;
    Fill(b, 16, 12);
    BYTE *const block = b.m_pData;
    const BYTE source[16] = {};
    // The source is never read: no block for the new size exists.
    for (LONG cb : {LONG(0x7FFFFFF0), LONG(0x7FFFFFFF)}) {
        EXPECT_EQ(E_OUTOFMEMORY, b.Append(cb, source));
        EXPECT_EQ(block, b.m_pData);
        EXPECT_EQ(16u, b.m_cbCapacity);
        EXPECT_EQ(Bytes(12, 1), Used(b));
    }

    CDSFSimpleBuffer fresh;
    EXPECT_EQ(E_OUTOFMEMORY, fresh.Append(LONG(kImpossible & 0x7FFFFFFF), source));
    ExpectEmpty(fresh);
}

TEST(SimpleBuffer, AppendWithUsedBeyondCapacityFails)
{
    CDSFSimpleBuffer b;
    Fill(b, 16, 4);
    b.m_cbUsed = 17; // only a user that writes the field directly can do this
    const BYTE byte = 1;
    EXPECT_EQ(E_FAIL, b.Append(1, &byte));
    EXPECT_EQ(E_INVALIDARG, b.Consume(2));
    EXPECT_EQ(16u, b.m_cbCapacity);
}

TEST(SimpleBuffer, ConsumeRemovesFromTheFront)
{
    struct
    {
        DWORD cb;
        HRESULT expected;
        std::vector<BYTE> left;
    } cases[] = {
        {0, S_FALSE, Bytes(12, 1)},
        {1, S_OK, Bytes(11, 2)},
        {5, S_OK, Bytes(7, 6)},
        {11, S_OK, Bytes(1, 12)},
        {12, S_FALSE, {}},
        {13, E_INVALIDARG, Bytes(12, 1)},
        {0xFFFFFFFF, E_INVALIDARG, Bytes(12, 1)},
    };
    for (const auto &c : cases) {
        CDSFSimpleBuffer b;
        Fill(b, 16, 12);
        EXPECT_EQ(c.expected, b.Consume(c.cb)) << c.cb;
        EXPECT_EQ(c.left, Used(b)) << c.cb;
        EXPECT_EQ(16u, b.m_cbCapacity);
    }

    CDSFSimpleBuffer empty;
    EXPECT_EQ(S_FALSE, empty.Consume(0));
    EXPECT_EQ(S_FALSE, empty.Consume(3));
    ExpectEmpty(empty);
}

TEST(SimpleBuffer, ConsumeMovesOverlappingBytes)
{
    CDSFSimpleBuffer b;
    Fill(b, 300, 300);
    EXPECT_EQ(S_OK, b.Consume(3));
    EXPECT_EQ(Bytes(297, 4), Used(b));
}

TEST(SimpleBuffer, SetUsedStaysWithinCapacity)
{
    CDSFSimpleBuffer b;
    EXPECT_EQ(S_OK, b.SetUsed(0));
    EXPECT_EQ(E_INVALIDARG, b.SetUsed(1));
    Fill(b, 16, 3);
    EXPECT_EQ(S_OK, b.SetUsed(16));
    EXPECT_EQ(16u, b.m_cbUsed);
    EXPECT_EQ(E_INVALIDARG, b.SetUsed(17));
    EXPECT_EQ(16u, b.m_cbUsed);
}

TEST(SimpleBuffer, FreeReleasesStorage)
{
    CDSFSimpleBuffer b;
    Fill(b, 16, 3);
    b.Free();
    ExpectEmpty(b);
    b.Free();
    ExpectEmpty(b);
}

TEST(SimpleBuffer, CopiesHoldOnlyTheUsedBytes)
{
    CDSFSimpleBuffer source;
    Fill(source, 64, 5);
    CDSFSimpleBuffer copy(source);
    EXPECT_EQ(5u, copy.m_cbCapacity);
    EXPECT_EQ(Bytes(5, 1), Used(copy));
    EXPECT_NE(source.m_pData, copy.m_pData);

    const CDSFSimpleBuffer empty;
    CDSFSimpleBuffer emptyCopy(empty);
    ExpectEmpty(emptyCopy);

    CDSFSimpleBuffer reservedOnly;
    ASSERT_EQ(S_OK, reservedOnly.Reserve(8));
    CDSFSimpleBuffer noUsedBytes(reservedOnly);
    ExpectEmpty(noUsedBytes);
}

TEST(SimpleBuffer, AssignmentReplacesTheOwnStorage)
{
    CDSFSimpleBuffer source;
    Fill(source, 64, 5);
    CDSFSimpleBuffer target;
    Fill(target, 100, 90);
    target = source;
    EXPECT_EQ(5u, target.m_cbCapacity);
    EXPECT_EQ(Bytes(5, 1), Used(target));

    target = CDSFSimpleBuffer();
    ExpectEmpty(target);

    CDSFSimpleBuffer &self = source;
    source = self;
    EXPECT_EQ(64u, source.m_cbCapacity) << "assigning a buffer to itself keeps it";
    EXPECT_EQ(Bytes(5, 1), Used(source));
}

TEST(SimpleBuffer, MovesTransferTheBlock)
{
    CDSFSimpleBuffer source;
    Fill(source, 64, 5);
    BYTE *const block = source.m_pData;
    CDSFSimpleBuffer moved(std::move(source));
    EXPECT_EQ(block, moved.m_pData);
    EXPECT_EQ(64u, moved.m_cbCapacity);
    EXPECT_EQ(5u, moved.m_cbUsed);
    ExpectEmpty(source);

    CDSFSimpleBuffer target;
    Fill(target, 8, 8);
    target = std::move(moved);
    EXPECT_EQ(block, target.m_pData);
    ExpectEmpty(moved);
}

TEST(SimpleBuffer, DeletesThroughABasePointer)
{
    CDSFSimpleBuffer *b = new CDSFSimpleBuffer;
    Fill(*b, 16, 4);
    delete b;
}

} // namespace
