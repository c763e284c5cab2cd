/*
 * Follows ownership through the resource wrapper with plain integers, whose deleter records each
 * value in s_freed instead of freeing anything. The order and number of the entries then show when
 * a value went and whether it went twice. The last two tests use the BSTR and task allocator
 * wrappers with real system allocations.
 */
#include "platform/win32/UniqueBstr.h"
#include "platform/win32/UniqueCoTaskMem.h"
#include "platform/win32/UniqueResource.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// Records every value freed, so each test can see what went and when.
std::vector<int> s_freed;

struct RecordFree
{
    void operator()(int value) const noexcept { s_freed.push_back(value); }
};

using UniqueInt = UniqueResource<int, RecordFree>;

class UniqueResourceTest : public testing::Test
{
protected:
    // The record is shared by all tests of the fixture, so each one starts it empty.
    void SetUp() override { s_freed.clear(); }
};

TEST_F(UniqueResourceTest, FreesWhatItHoldsOnceOnScopeExit)
{
    {
        const UniqueInt held(7);
        EXPECT_EQ(7, held.get());
        EXPECT_TRUE(held);
        EXPECT_TRUE(s_freed.empty());
    }
    EXPECT_EQ(std::vector<int>{7}, s_freed);
    {
        const UniqueInt empty;
        EXPECT_FALSE(empty);
    }
    EXPECT_EQ(std::vector<int>{7}, s_freed) << "nothing held, nothing freed";
}

TEST_F(UniqueResourceTest, ResetReleaseAndMoveHandOverWithoutDoubleFrees)
{
    UniqueInt a(1);
    a.reset(2);
    EXPECT_EQ(std::vector<int>{1}, s_freed);
    // Freeing the old value here would leave the owner holding something already freed.
    a.reset(2);
    EXPECT_EQ(std::vector<int>{1}, s_freed) << "resetting to the value held keeps it";

    UniqueInt b(std::move(a));
    EXPECT_FALSE(a);
    EXPECT_EQ(2, b.get());
    UniqueInt c(3);
    // The target's own 3 is freed and the 2 moves over from b unfreed, so the record reads 1, 3.
    c = std::move(b);
    EXPECT_EQ((std::vector<int>{1, 3}), s_freed);
    EXPECT_EQ(2, c.get());

    EXPECT_EQ(2, c.release());
    EXPECT_FALSE(c);
    c.reset();
    EXPECT_EQ((std::vector<int>{1, 3}), s_freed) << "a released value is the caller's";
}

TEST_F(UniqueResourceTest, PutFreesFirstAddressofDoesNot)
{
    UniqueInt held(4);
    // For pure out parameters: the 4 goes first and the slot reads 0, so whatever is written
    // through the pointer becomes the value held.
    int *out = held.put();
    EXPECT_EQ(std::vector<int>{4}, s_freed);
    EXPECT_EQ(0, *out);
    *out = 5;
    EXPECT_EQ(5, held.get());

    // For in-out parameters: the slot keeps its 5. Overwriting it with 6 records nothing, which is
    // why 5 is missing from the final list.
    int *inOut = held.addressof();
    EXPECT_EQ(5, *inOut) << "the callee sees the value and frees it itself";
    EXPECT_EQ(std::vector<int>{4}, s_freed);
    *inOut = 6;
    held.reset();
    EXPECT_EQ((std::vector<int>{4, 6}), s_freed);
}

TEST(UniqueBstr, OwnsASystemString)
{
    UniqueBstr text(SysAllocString(L"level"));
    ASSERT_TRUE(text);
    EXPECT_EQ(5u, SysStringLen(text.get()));
    // Frees "level" and hands out an empty slot; the string stored there next belongs to text.
    BSTR *out = text.put();
    EXPECT_EQ(nullptr, *out);
    *out = SysAllocString(L"meter");
    EXPECT_STREQ(L"meter", text.get());
}

TEST(UniqueCoTaskMem, OwnsATaskAllocatorBlock)
{
    UniqueCoTaskMem<GUID> ids(static_cast<GUID *>(CoTaskMemAlloc(2 * sizeof(GUID))));
    ASSERT_TRUE(ids);
    ids.get()[1] = GUID_NULL;
    UniqueCoTaskMem<WCHAR> text;
    // StringFromCLSID allocates its result with the task allocator and leaves freeing it to the
    // caller, here to text.
    ASSERT_EQ(S_OK, StringFromCLSID(GUID_NULL, text.put()));
    EXPECT_STREQ(L"{00000000-0000-0000-0000-000000000000}", text.get());
}

} // namespace
