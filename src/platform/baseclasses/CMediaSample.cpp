/*
 * Implements a reusable media sample: a view of a buffer plus flags, times and an optional media
 * type. Flag bits decide whether the stored times and type count, so old values may stay in the
 * fields unused. The final Release blanks the properties and gives the sample back to its
 * allocator, which later hands the same object out again. The count therefore runs from zero up
 * and back to zero many times in one lifetime.
 */
#include "platform/baseclasses/CMediaSample.h"

#include "platform/baseclasses/CBaseAllocator.h"
#include "platform/baseclasses/CMediaType.h"

#include <utility>
#include <vfwmsgs.h>

// The whole buffer counts as valid data at first. The constructor cannot return an error, so a
// missing allocator is reported through phr, which is left alone otherwise.
CMediaSample::CMediaSample(LPCTSTR name, CBaseAllocator *pAllocator, HRESULT *phr, LPBYTE pBuffer,
                           LONG length) noexcept
    : CBaseObject(name), m_pNext(nullptr), m_dwFlags(0), m_pBuffer(pBuffer), m_lActual(length),
      m_cbBuffer(length), m_pAllocator(pAllocator), m_Start(0), m_End(0), m_MediaStart(0),
      m_MediaEnd(0), m_pMediaType(nullptr), m_cRef(0)
{
    if (!pAllocator && phr)
        *phr = E_POINTER;
}

CMediaSample::~CMediaSample()
{
    DeleteMediaType(m_pMediaType);
}

STDMETHODIMP CMediaSample::QueryInterface(REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (IsEqualIID(riid, IID_IMediaSample) || IsEqualIID(riid, IID_IUnknown))
        return GetInterface(static_cast<IMediaSample *>(this), ppv);
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CMediaSample::AddRef()
{
    return static_cast<ULONG>(InterlockedIncrement(&m_cRef));
}

STDMETHODIMP_(ULONG) CMediaSample::Release()
{
    LONG remaining = InterlockedDecrement(&m_cRef);
    if (remaining == 0) {
        // Blanking must come before ReleaseBuffer, since afterwards a new holder may already be
        // setting properties of its own.
        ResetProperties();
        // Released once the sample is back, by which time another thread may
        // have taken it out again; letting it go may destroy the allocator
        // and with it this sample, so nothing of the sample is touched after.
        const Microsoft::WRL::ComPtr<IMemAllocator> held = std::move(m_pHeldAllocator);
        m_pAllocator->ReleaseBuffer(this);
        return 0;
    }
    return static_cast<ULONG>(remaining);
}

// Clearing the flags is enough to invalidate both pairs of times. The buffer pointer and its size
// stay, and the data length returns to the full size.
void CMediaSample::ResetProperties() noexcept
{
    m_dwFlags = 0;
    m_lActual = m_cbBuffer;
    DeleteMediaType(m_pMediaType);
    m_pMediaType = nullptr;
}

// A negative size is refused before anything changes. The previous memory is not freed, as the
// sample does not own it.
HRESULT CMediaSample::SetPointer(BYTE *pBuffer, LONG cBytes) noexcept
{
    if (cBytes < 0)
        return VFW_E_BUFFER_OVERFLOW;
    m_pBuffer = pBuffer;
    m_cbBuffer = cBytes;
    m_lActual = cBytes;
    return S_OK;
}

STDMETHODIMP CMediaSample::GetPointer(BYTE **ppBuffer)
{
    if (!ppBuffer)
        return E_POINTER;
    *ppBuffer = m_pBuffer;
    // A sample without a buffer still writes null to the caller's pointer, but answers E_FAIL.
    return m_pBuffer ? S_OK : E_FAIL;
}

STDMETHODIMP_(LONG) CMediaSample::GetSize()
{
    return m_cbBuffer;
}

STDMETHODIMP CMediaSample::GetTime(REFERENCE_TIME *pTimeStart, REFERENCE_TIME *pTimeEnd)
{
    if (!pTimeStart || !pTimeEnd)
        return E_POINTER;
    if (!Has(Sample_TimeValid))
        return VFW_E_SAMPLE_TIME_NOT_SET;
    *pTimeStart = m_Start;
    // With only a start set, the end is made up as one unit later: a start of 1000 gives 1000 and
    // 1001. VFW_S_NO_STOP_TIME is a success code, so a caller that tests only for failure takes
    // the made-up end as real.
    if (!Has(Sample_StopValid)) {
        *pTimeEnd = m_Start + 1;
        return VFW_S_NO_STOP_TIME;
    }
    *pTimeEnd = m_End;
    return S_OK;
}

STDMETHODIMP CMediaSample::SetTime(REFERENCE_TIME *pTimeStart, REFERENCE_TIME *pTimeEnd)
{
    // Two null pointers clear the times; an end without a start is an error.
    if (!pTimeStart) {
        if (pTimeEnd)
            return E_POINTER;
        Mark(Sample_TimeValid | Sample_StopValid, FALSE);
        return S_OK;
    }
    m_Start = *pTimeStart;
    Mark(Sample_TimeValid, TRUE);
    // A start given alone also clears the stop flag, so that an end from an earlier call is not
    // paired with the new start.
    Mark(Sample_StopValid, pTimeEnd != nullptr);
    if (pTimeEnd)
        m_End = *pTimeEnd;
    return S_OK;
}

STDMETHODIMP CMediaSample::IsSyncPoint()
{
    // Both answers are success codes, so callers must compare with S_OK instead of using
    // SUCCEEDED. The preroll and discontinuity queries work the same way.
    return Has(Sample_SyncPoint) ? S_OK : S_FALSE;
}

STDMETHODIMP CMediaSample::SetSyncPoint(BOOL bIsSyncPoint)
{
    Mark(Sample_SyncPoint, bIsSyncPoint);
    return S_OK;
}

STDMETHODIMP CMediaSample::IsPreroll()
{
    return Has(Sample_Preroll) ? S_OK : S_FALSE;
}

STDMETHODIMP CMediaSample::SetPreroll(BOOL bIsPreroll)
{
    Mark(Sample_Preroll, bIsPreroll);
    return S_OK;
}

STDMETHODIMP_(LONG) CMediaSample::GetActualDataLength()
{
    return m_lActual;
}

STDMETHODIMP CMediaSample::SetActualDataLength(LONG length)
{
    // Zero and the full size are both allowed: a 4096-byte buffer accepts 0 to 4096 and refuses
    // 4097, keeping the old length.
    if (length < 0 || length > m_cbBuffer)
        return VFW_E_BUFFER_OVERFLOW;
    m_lActual = length;
    return S_OK;
}

STDMETHODIMP CMediaSample::GetMediaType(AM_MEDIA_TYPE **ppMediaType)
{
    if (!ppMediaType)
        return E_POINTER;
    *ppMediaType = nullptr;
    // No type change is not an error: the caller gets S_FALSE and a null pointer. Otherwise it
    // gets a copy of its own to free with DeleteMediaType.
    if (!Has(Sample_TypeChanged) || !m_pMediaType)
        return S_FALSE;
    *ppMediaType = CreateMediaType(m_pMediaType);
    return *ppMediaType ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CMediaSample::SetMediaType(AM_MEDIA_TYPE *pMediaType)
{
    // The copy is made before the old type is deleted, so running out of memory leaves the sample
    // as it was. Null removes the type and clears its flag.
    AM_MEDIA_TYPE *copy = nullptr;
    if (pMediaType) {
        copy = CreateMediaType(pMediaType);
        if (!copy)
            return E_OUTOFMEMORY;
    }
    DeleteMediaType(m_pMediaType);
    m_pMediaType = copy;
    Mark(Sample_TypeChanged, copy != nullptr);
    return S_OK;
}

STDMETHODIMP CMediaSample::IsDiscontinuity()
{
    return Has(Sample_Discontinuity) ? S_OK : S_FALSE;
}

STDMETHODIMP CMediaSample::SetDiscontinuity(BOOL bDiscontinuity)
{
    Mark(Sample_Discontinuity, bDiscontinuity);
    return S_OK;
}

STDMETHODIMP CMediaSample::GetMediaTime(LONGLONG *pTimeStart, LONGLONG *pTimeEnd)
{
    if (!pTimeStart || !pTimeEnd)
        return E_POINTER;
    if (!Has(Sample_MediaTimeValid))
        return VFW_E_MEDIA_TIME_NOT_SET;
    *pTimeStart = m_MediaStart;
    *pTimeEnd = m_MediaEnd;
    return S_OK;
}

STDMETHODIMP CMediaSample::SetMediaTime(LONGLONG *pTimeStart, LONGLONG *pTimeEnd)
{
    if (!pTimeStart) {
        if (pTimeEnd)
            return E_POINTER;
        Mark(Sample_MediaTimeValid, FALSE);
        return S_OK;
    }
    // Unlike SetTime, a start needs an end here, because one flag covers both values.
    if (!pTimeEnd)
        return E_POINTER;
    m_MediaStart = *pTimeStart;
    m_MediaEnd = *pTimeEnd;
    Mark(Sample_MediaTimeValid, TRUE);
    return S_OK;
}
