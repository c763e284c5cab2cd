#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "CAllocationCeiling.h"
#include "support/CDSFSimpleBuffer.h"

namespace {

// Larger than any block a 32-bit process can get; a 64-bit one can, so the
// tests that need it refused put a ceiling below it.
constexpr DWORD kImpossible = 0xF0000000u;
constexpr size_t kCeiling = size_t{1} << 30;

std::vector<BYTE> Bytes(size_t n, BYTE first)
{
    std::vector<BYTE> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<BYTE>(first + i);
    return v;
}

std::vector<BYTE> Used(const CDSFSimpleBuffer &b) { return {b.Data(), b.Data() + b.Used()}; }

void ExpectEmpty(const CDSFSimpleBuffer &b)
{
    EXPECT_EQ(nullptr, b.Data());
    EXPECT_EQ(0u, b.Capacity());
    EXPECT_EQ(0u, b.Used());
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
    ASSERT_NE(nullptr, b.Data());
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(b.Data()) % 32);
    EXPECT_EQ(40u, b.Capacity());
    std::memset(b.Data(), 0x77, 40);
    ASSERT_EQ(S_OK, b.SetUsed(30));

    BYTE *const block = b.Data();
    for (DWORD smaller : {40u, 10u, 0u}) {
        EXPECT_EQ(S_OK, b.Reserve(smaller));
        EXPECT_EQ(block, b.Data());
        EXPECT_EQ(40u, b.Capacity());
        EXPECT_EQ(0u, b.Used());
    }

    ASSERT_EQ(S_OK, b.Reserve(1000));
    EXPECT_EQ(1000u, b.Capacity());
    EXPECT_EQ(0u, b.Used());
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(b.Data()) % 32);
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(0x77, b.Data()[i]) << "the old content stays in front";
}

TEST(SimpleBuffer, ReserveFailureReleasesEverything)
{
    CAllocationCeiling ceiling(kCeiling);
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
    EXPECT_EQ(0u, b.Used());
    EXPECT_EQ(37u, b.Capacity());
    EXPECT_EQ(std::vector<BYTE>(37, 0), std::vector<BYTE>(b.Data(), b.Data() + 37));
}

TEST(SimpleBuffer, AllocateReplacesTheBlock)
{
    CDSFSimpleBuffer b;
    Fill(b, 16, 16);
    EXPECT_EQ(S_FALSE, b.Allocate(0));
    ExpectEmpty(b);

    EXPECT_EQ(S_OK, b.Allocate(5));
    EXPECT_EQ(5u, b.Capacity());
    EXPECT_EQ(0u, b.Used());

    CAllocationCeiling ceiling(kCeiling);
    EXPECT_EQ(E_OUTOFMEMORY, b.Allocate(kImpossible));
    ExpectEmpty(b);
    EXPECT_EQ(kImpossible, ceiling.LargestRefused());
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
    BYTE *const block = b.Data();
    for (const auto &c : cases) {
        EXPECT_EQ(c.expected, b.Append(c.cb, c.source)) << c.cb;
        EXPECT_EQ(block, b.Data());
        EXPECT_EQ(16u, b.Capacity());
        EXPECT_EQ(Bytes(12, 1), Used(b));
    }
}

TEST(SimpleBuffer, AppendFillsRoomThenGrowsByExactlyTheCount)
{
    CDSFSimpleBuffer b;
    const auto four = Bytes(4, 100);
    EXPECT_EQ(S_OK, b.Append(4, four.data()));
    EXPECT_EQ(4u, b.Capacity()) << "without storage the first append allocates exactly n";
    EXPECT_EQ(four, Used(b));

    Fill(b, 16, 12);
    BYTE *const block = b.Data();
    EXPECT_EQ(S_OK, b.Append(4, four.data()));
    EXPECT_EQ(block, b.Data()) << "fits in the room";
    EXPECT_EQ(16u, b.Used());

    ASSERT_EQ(S_OK, b.SetUsed(12));
    const auto ten = Bytes(10, 50);
    EXPECT_EQ(S_OK, b.Append(10, ten.data()));
    EXPECT_EQ(26u, b.Capacity());
    EXPECT_EQ(22u, b.Used());
    auto expected = Bytes(12, 1);
    expected.insert(expected.end(), ten.begin(), ten.end());
    EXPECT_EQ(expected, Used(b));
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(b.Data()) % 32);
}

TEST(SimpleBuffer, AppendFromItsOwnBytes)
{
    CDSFSimpleBuffer b;
    Fill(b, 16, 8);
    EXPECT_EQ(S_OK, b.Append(4, b.Data() + 4));
    auto expected = Bytes(8, 1);
    expected.insert(expected.end(), {5, 6, 7, 8});
    EXPECT_EQ(expected, Used(b));

    // Growing: the source is read before the old block goes.
    EXPECT_EQ(S_OK, b.Append(12, b.Data()));
    EXPECT_EQ(28u, b.Capacity());
    expected.insert(expected.end(), expected.begin(), expected.end());
    EXPECT_EQ(expected, Used(b));
}

TEST(SimpleBuffer, AppendGrowthFailureLeavesTheBufferUnchanged)
{
    CAllocationCeiling ceiling(kCeiling);
    CDSFSimpleBuffer b;
    Fill(b, 16, 12);
    BYTE *const block = b.Data();
    const BYTE source[16] = {};
    // The source is never read: no block for the new size exists.
    for (LONG cb : {LONG(0x7FFFFFF0), LONG(0x7FFFFFFF)}) {
        EXPECT_EQ(E_OUTOFMEMORY, b.Append(cb, source));
        EXPECT_EQ(block, b.Data());
        EXPECT_EQ(16u, b.Capacity());
        EXPECT_EQ(Bytes(12, 1), Used(b));
    }

    CDSFSimpleBuffer fresh;
    EXPECT_EQ(E_OUTOFMEMORY, fresh.Append(LONG(kImpossible & 0x7FFFFFFF), source));
    ExpectEmpty(fresh);
}

// A used count beyond the capacity (which Append answers with E_FAIL and
// Consume with E_INVALIDARG) could only come from a user writing the counts
// directly; they are out of reach, and no operation moves them apart.
template <class B, class = void> struct CountsWritable : std::false_type {};
template <class B>
struct CountsWritable<B, std::void_t<decltype(std::declval<B &>().m_cbUsed = 0u),
                                     decltype(std::declval<B &>().m_cbCapacity = 0u)>> : std::true_type {};
static_assert(!CountsWritable<CDSFSimpleBuffer>::value, "only the buffer's own operations change its counts");

TEST(SimpleBuffer, UsedNeverPassesCapacity)
{
    CDSFSimpleBuffer b;
    Fill(b, 16, 4);
    EXPECT_EQ(E_INVALIDARG, b.SetUsed(17));
    const BYTE byte = 1;
    EXPECT_EQ(S_OK, b.Append(1, &byte));
    EXPECT_EQ(E_INVALIDARG, b.Consume(6));
    EXPECT_EQ(5u, b.Used());
    EXPECT_EQ(16u, b.Capacity());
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
        EXPECT_EQ(16u, b.Capacity());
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
    EXPECT_EQ(16u, b.Used());
    EXPECT_EQ(E_INVALIDARG, b.SetUsed(17));
    EXPECT_EQ(16u, b.Used());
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
    EXPECT_EQ(5u, copy.Capacity());
    EXPECT_EQ(Bytes(5, 1), Used(copy));
    EXPECT_NE(source.Data(), copy.Data());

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
    EXPECT_EQ(5u, target.Capacity());
    EXPECT_EQ(Bytes(5, 1), Used(target));

    target = CDSFSimpleBuffer();
    ExpectEmpty(target);

    CDSFSimpleBuffer &self = source;
    source = self;
    EXPECT_EQ(64u, source.Capacity()) << "assigning a buffer to itself keeps it";
    EXPECT_EQ(Bytes(5, 1), Used(source));
}

TEST(SimpleBuffer, MovesTransferTheBlock)
{
    CDSFSimpleBuffer source;
    Fill(source, 64, 5);
    BYTE *const block = source.Data();
    CDSFSimpleBuffer moved(std::move(source));
    EXPECT_EQ(block, moved.Data());
    EXPECT_EQ(64u, moved.Capacity());
    EXPECT_EQ(5u, moved.Used());
    ExpectEmpty(source);

    CDSFSimpleBuffer target;
    Fill(target, 8, 8);
    target = std::move(moved);
    EXPECT_EQ(block, target.Data());
    ExpectEmpty(moved);
}

TEST(SimpleBuffer, DeletesThroughABasePointer)
{
    CDSFSimpleBuffer *b = new CDSFSimpleBuffer;
    Fill(*b, 16, 4);
    delete b;
}

} // namespace
