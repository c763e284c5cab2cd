// The memory allocator and its samples, on their own.
#include "platform/baseclasses/CMediaType.h"
#include "platform/baseclasses/CMemAllocator.h"

#include <gtest/gtest.h>
#include <thread>
#include <uuids.h>
#include <vfwmsgs.h>
#include <wrl/client.h>

using Microsoft::WRL::ComPtr;

namespace {

class AllocatorTest : public testing::Test
{
protected:
    void SetUp() override
    {
        HRESULT hr = S_OK;
        m_allocator = new CMemAllocator(L"Test allocator", nullptr, &hr);
        ASSERT_EQ(hr, S_OK);
    }

    void TearDown() override
    {
        m_allocator.Reset();
        EXPECT_EQ(CBaseObject::ObjectsActive(), 0);
    }

    void Configure(LONG buffers, LONG size, LONG align = 1, LONG prefix = 0)
    {
        ALLOCATOR_PROPERTIES want{buffers, size, align, prefix}, got{};
        ASSERT_EQ(m_allocator->SetProperties(&want, &got), S_OK);
        m_props = got;
    }

    ComPtr<IMemAllocator> m_allocator;
    ALLOCATOR_PROPERTIES m_props{};
};

TEST_F(AllocatorTest, PropertiesAreCheckedAndRoundedToTheAlignment)
{
    struct Case
    {
        ALLOCATOR_PROPERTIES want;
        HRESULT expected;
    } cases[] = {
        {{2, 100, 16, 0}, S_OK},   {{1, 0, 1, 0}, S_OK},          {{2, 100, 3, 0}, VFW_E_BADALIGN},
        {{2, 100, -4, 0}, VFW_E_BADALIGN}, {{-1, 100, 1, 0}, E_INVALIDARG}, {{1, -1, 1, 0}, E_INVALIDARG},
        {{1, 100, 1, -1}, E_INVALIDARG}, {{0x10000, 0x10000, 1, 0}, E_OUTOFMEMORY},
    };
    for (const Case &c : cases) {
        ALLOCATOR_PROPERTIES want = c.want, got{};
        EXPECT_EQ(m_allocator->SetProperties(&want, &got), c.expected)
            << want.cBuffers << " x " << want.cbBuffer << " align " << want.cbAlign;
    }
    Configure(2, 100, 16, 4);
    EXPECT_EQ(m_props.cBuffers, 2);
    EXPECT_EQ((m_props.cbBuffer + m_props.cbPrefix) % 16, 0);
    EXPECT_GE(m_props.cbBuffer, 100);
    EXPECT_EQ(m_allocator->SetProperties(nullptr, &m_props), E_POINTER);
}

TEST_F(AllocatorTest, BuffersComeOnlyWhileCommittedAndAreAligned)
{
    Configure(2, 100, 32, 8);
    ComPtr<IMediaSample> sample;
    EXPECT_EQ(m_allocator->GetBuffer(&sample, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
    EXPECT_FALSE(sample);
    ASSERT_EQ(m_allocator->Commit(), S_OK);
    ALLOCATOR_PROPERTIES again = m_props, got{};
    EXPECT_EQ(m_allocator->SetProperties(&again, &got), VFW_E_ALREADY_COMMITTED);

    ComPtr<IMediaSample> a, b, c;
    ASSERT_EQ(m_allocator->GetBuffer(&a, nullptr, nullptr, 0), S_OK);
    ASSERT_EQ(m_allocator->GetBuffer(&b, nullptr, nullptr, 0), S_OK);
    EXPECT_EQ(m_allocator->GetBuffer(&c, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);
    BYTE *pa = nullptr, *pb = nullptr;
    ASSERT_EQ(a->GetPointer(&pa), S_OK);
    ASSERT_EQ(b->GetPointer(&pb), S_OK);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(pa) % 32, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(pb) % 32, 0u);
    EXPECT_GE(pa > pb ? pa - pb : pb - pa, m_props.cbBuffer + m_props.cbPrefix);
    // Every byte of a buffer, and its prefix, is ours to write.
    memset(pa - m_props.cbPrefix, 0xA5, static_cast<size_t>(m_props.cbBuffer + m_props.cbPrefix));
    memset(pb - m_props.cbPrefix, 0x5A, static_cast<size_t>(m_props.cbBuffer + m_props.cbPrefix));
    EXPECT_EQ(a->GetSize(), m_props.cbBuffer);
    b.Reset();
    EXPECT_EQ(m_allocator->GetBuffer(&c, nullptr, nullptr, AM_GBF_NOWAIT), S_OK);
}

TEST_F(AllocatorTest, DecommitWakesAWaiterAndFreesOnceEverySampleIsBack)
{
    Configure(1, 64);
    ASSERT_EQ(m_allocator->Commit(), S_OK);
    ComPtr<IMediaSample> held;
    ASSERT_EQ(m_allocator->GetBuffer(&held, nullptr, nullptr, 0), S_OK);
    HRESULT waited = S_OK;
    std::thread waiter([&] {
        ComPtr<IMediaSample> none;
        waited = m_allocator->GetBuffer(&none, nullptr, nullptr, 0);
    });
    Sleep(50);
    ASSERT_EQ(m_allocator->Decommit(), S_OK);
    waiter.join();
    EXPECT_EQ(waited, VFW_E_NOT_COMMITTED);
    // Properties cannot change while a sample is still out.
    ALLOCATOR_PROPERTIES want{2, 64, 1, 0}, got{};
    EXPECT_EQ(m_allocator->SetProperties(&want, &got), VFW_E_BUFFERS_OUTSTANDING);
    held.Reset();
    EXPECT_EQ(m_allocator->SetProperties(&want, &got), S_OK);
    EXPECT_EQ(m_allocator->Commit(), S_OK);
    EXPECT_EQ(m_allocator->Decommit(), S_OK);
    EXPECT_EQ(m_allocator->Decommit(), S_OK);
}

TEST_F(AllocatorTest, ASampleOutKeepsItsAllocatorAlive)
{
    Configure(1, 16);
    ASSERT_EQ(m_allocator->Commit(), S_OK);
    ComPtr<IMediaSample> sample;
    ASSERT_EQ(m_allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    m_allocator.Reset();
    EXPECT_GT(CBaseObject::ObjectsActive(), 0);
    BYTE *data = nullptr;
    ASSERT_EQ(sample->GetPointer(&data), S_OK);
    data[0] = 1;
    sample.Reset();
    EXPECT_EQ(CBaseObject::ObjectsActive(), 0);
}

TEST_F(AllocatorTest, SamplePropertiesAndTheirLimits)
{
    Configure(1, 32);
    ASSERT_EQ(m_allocator->Commit(), S_OK);
    REFERENCE_TIME start = 100, stop = 200;
    ComPtr<IMediaSample> sample;
    ASSERT_EQ(m_allocator->GetBuffer(&sample, &start, &stop, 0), S_OK);
    REFERENCE_TIME s = 0, e = 0;
    EXPECT_EQ(sample->GetTime(&s, &e), S_OK);
    EXPECT_EQ(s, 100);
    EXPECT_EQ(e, 200);
    EXPECT_EQ(sample->SetTime(&start, nullptr), S_OK);
    EXPECT_EQ(sample->GetTime(&s, &e), VFW_S_NO_STOP_TIME);
    EXPECT_EQ(e, 101);
    EXPECT_EQ(sample->SetTime(nullptr, nullptr), S_OK);
    EXPECT_EQ(sample->GetTime(&s, &e), VFW_E_SAMPLE_TIME_NOT_SET);
    EXPECT_EQ(sample->GetTime(nullptr, &e), E_POINTER);
    LONGLONG ms = 0, me = 0;
    EXPECT_EQ(sample->GetMediaTime(&ms, &me), VFW_E_MEDIA_TIME_NOT_SET);

    EXPECT_EQ(sample->GetActualDataLength(), 32);
    EXPECT_EQ(sample->SetActualDataLength(33), VFW_E_BUFFER_OVERFLOW);
    EXPECT_EQ(sample->SetActualDataLength(-1), VFW_E_BUFFER_OVERFLOW);
    EXPECT_EQ(sample->SetActualDataLength(0), S_OK);
    EXPECT_EQ(sample->GetActualDataLength(), 0);

    struct Flag
    {
        HRESULT (STDMETHODCALLTYPE IMediaSample::*set)(BOOL);
        HRESULT (STDMETHODCALLTYPE IMediaSample::*get)();
    } flags[] = {{&IMediaSample::SetSyncPoint, &IMediaSample::IsSyncPoint},
                 {&IMediaSample::SetPreroll, &IMediaSample::IsPreroll},
                 {&IMediaSample::SetDiscontinuity, &IMediaSample::IsDiscontinuity}};
    for (const Flag &flag : flags) {
        EXPECT_EQ((sample.Get()->*flag.get)(), S_FALSE);
        EXPECT_EQ((sample.Get()->*flag.set)(TRUE), S_OK);
        EXPECT_EQ((sample.Get()->*flag.get)(), S_OK);
    }

    AM_MEDIA_TYPE *type = reinterpret_cast<AM_MEDIA_TYPE *>(1);
    EXPECT_EQ(sample->GetMediaType(&type), S_FALSE);
    EXPECT_EQ(type, nullptr);
    AM_MEDIA_TYPE audio{};
    audio.majortype = MEDIATYPE_Audio;
    EXPECT_EQ(sample->SetMediaType(&audio), S_OK);
    ASSERT_EQ(sample->GetMediaType(&type), S_OK);
    EXPECT_TRUE(IsEqualGUID(type->majortype, MEDIATYPE_Audio));
    DeleteMediaType(type);

    // Back in the allocator a sample forgets everything.
    sample.Reset();
    ASSERT_EQ(m_allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    EXPECT_EQ(sample->GetActualDataLength(), 32);
    EXPECT_EQ(sample->IsSyncPoint(), S_FALSE);
    EXPECT_EQ(sample->GetMediaType(&type), S_FALSE);
    EXPECT_EQ(sample->GetTime(&s, &e), VFW_E_SAMPLE_TIME_NOT_SET);
}

} // namespace
