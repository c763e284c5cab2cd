/*
 * Wraps each early-return macro in a small function and looks at what comes back: the failure as
 * an HRESULT, or the value after the macro. The arguments pass through a counter, which shows a
 * macro that evaluates its argument twice.
 */
#include "platform/win32/ReturnIfFailed.h"

#include <gtest/gtest.h>

namespace {

int s_evaluations = 0;

template <class T>
T Counted(T value)
{
    ++s_evaluations;
    return value;
}

HRESULT AfterStatus(HRESULT status)
{
    RETURN_IF_FAILED(Counted(status));
    return S_OK;
}

HRESULT AfterError(LONG error)
{
    RETURN_IF_WIN32_ERROR(Counted(error));
    // S_FALSE tells running past the macro from an early return of S_OK.
    return S_FALSE;
}

HRESULT AfterAllocation(void *block)
{
    RETURN_IF_NULL_ALLOC(Counted(block));
    return S_OK;
}

TEST(ReturnIfFailed, OnlyFailuresReturnEarlyAndEachArgumentRunsOnce)
{
    s_evaluations = 0;
    EXPECT_EQ(S_OK, AfterStatus(S_OK));
    EXPECT_EQ(S_OK, AfterStatus(S_FALSE)) << "S_FALSE is a success";
    EXPECT_EQ(E_ACCESSDENIED, AfterStatus(E_ACCESSDENIED));
    EXPECT_EQ(3, s_evaluations);

    EXPECT_EQ(S_FALSE, AfterError(ERROR_SUCCESS));
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), AfterError(ERROR_FILE_NOT_FOUND));
    // Written out as a number: 0x7A is error 122 in the low word, under the failure bit and the
    // Win32 facility 7.
    EXPECT_EQ(static_cast<HRESULT>(0x8007007A), AfterError(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(6, s_evaluations);

    int block = 0;
    EXPECT_EQ(S_OK, AfterAllocation(&block));
    EXPECT_EQ(E_OUTOFMEMORY, AfterAllocation(nullptr));
    // The count runs on through the test: 3 + 3 + 2 calls.
    EXPECT_EQ(8, s_evaluations);
}

} // namespace
