/*
 * Hands out a fixed set of media samples from a linked free list and takes them back, with the
 * list and the counts guarded by m_cs. SetProperties must come before the first Commit, which has
 * the derived class build the samples, and GetBuffer succeeds only while the allocator is
 * committed. A Decommit with samples still out leaves Free to the ReleaseBuffer that brings back
 * the last one. Callers that find the list empty sleep on a semaphore outside the lock until
 * ReleaseBuffer or Decommit wakes them.
 */
#include "platform/baseclasses/CBaseAllocator.h"

#include "platform/baseclasses/CMediaSample.h"
#include "platform/win32/ReturnIfFailed.h"

#include <climits>
#include <vfwmsgs.h>

CBaseAllocator::CBaseAllocator(LPCTSTR name, LPUNKNOWN outer, HRESULT *phr) noexcept
    : CUnknown(name, outer), m_pFreeList(nullptr), m_lFree(0), m_lAllocated(0), m_lCount(0),
      m_lSize(0), m_lAlignment(0), m_lPrefix(0), m_bChanged(false), m_bCommitted(false),
      m_bDecommitInProgress(false), m_lWaiting(0),
      m_hSem(CreateSemaphoreW(nullptr, 0, LONG_MAX, nullptr))
{
    if (!m_hSem && phr)
        *phr = HRESULT_FROM_WIN32(GetLastError());
}

// Only the semaphore is closed here. The derived part is already destroyed, so Free can no longer
// be called and the samples must be gone by now.
CBaseAllocator::~CBaseAllocator()
{
    if (m_hSem)
        CloseHandle(m_hSem);
}

STDMETHODIMP CBaseAllocator::NonDelegatingQueryInterface(REFIID riid, void **ppv)
{
    if (IsEqualIID(riid, IID_IMemAllocator))
        return GetInterface(static_cast<IMemAllocator *>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBaseAllocator::SetProperties(ALLOCATOR_PROPERTIES *pRequest,
                                           ALLOCATOR_PROPERTIES *pActual)
{
    if (!pRequest || !pActual)
        return E_POINTER;
    if (pRequest->cBuffers < 0 || pRequest->cbBuffer < 0 || pRequest->cbPrefix < 0)
        return E_INVALIDARG;
    LONG align = pRequest->cbAlign == 0 ? 1 : pRequest->cbAlign;
    if (align < 0 || (align & (align - 1)) != 0)
        return VFW_E_BADALIGN;
    CAutoLock lock(&m_cs);
    if (m_bCommitted)
        return VFW_E_ALREADY_COMMITTED;
    if (!AllSamplesFree())
        return VFW_E_BUFFERS_OUTSTANDING;
    // A buffer with its prefix must be a whole number of alignment units.
    LONGLONG unit = static_cast<LONGLONG>(pRequest->cbBuffer) + pRequest->cbPrefix;
    // Rounds up to the alignment; the prefix is taken off again below. A cbBuffer of 1000 with
    // cbPrefix 16 and cbAlign 512 gives unit 1016, rounded 1024 and a buffer size of 1008, so the
    // caller can get more than it asked for. The 64-bit arithmetic lets the next check see totals
    // beyond LONG_MAX.
    LONGLONG rounded = (unit + align - 1) / align * align;
    LONG count = pRequest->cBuffers == 0 ? 1 : pRequest->cBuffers;
    if (rounded - pRequest->cbPrefix > LONG_MAX || rounded * count > LONG_MAX)
        return E_OUTOFMEMORY;
    m_lCount = count;
    m_lSize = static_cast<LONG>(rounded - pRequest->cbPrefix);
    m_lAlignment = align;
    m_lPrefix = pRequest->cbPrefix;
    m_bChanged = true;
    pActual->cBuffers = m_lCount;
    pActual->cbBuffer = m_lSize;
    pActual->cbAlign = m_lAlignment;
    pActual->cbPrefix = m_lPrefix;
    return S_OK;
}

STDMETHODIMP CBaseAllocator::GetProperties(ALLOCATOR_PROPERTIES *pProps)
{
    if (!pProps)
        return E_POINTER;
    CAutoLock lock(&m_cs);
    pProps->cBuffers = m_lCount;
    pProps->cbBuffer = m_lSize;
    pProps->cbAlign = m_lAlignment;
    pProps->cbPrefix = m_lPrefix;
    return S_OK;
}

STDMETHODIMP CBaseAllocator::Commit()
{
    CAutoLock lock(&m_cs);
    if (m_bCommitted)
        return S_OK;
    if (m_lCount <= 0)
        return VFW_E_SIZENOTSET;
    if (m_bDecommitInProgress) {
        // The samples still out will come back to a committed allocator.
        m_bDecommitInProgress = false;
    } else if (m_bChanged || m_lAllocated == 0) {
        if (m_lAllocated != 0)
            Free();
        // A failure returns before m_bChanged is cleared and m_bCommitted is set, so the next
        // Commit tries again.
        RETURN_IF_FAILED(Alloc());
        m_bChanged = false;
    }
    m_bCommitted = true;
    return S_OK;
}

STDMETHODIMP CBaseAllocator::Decommit()
{
    CAutoLock lock(&m_cs);
    if (!m_bCommitted)
        return S_OK;
    m_bCommitted = false;
    if (AllSamplesFree())
        Free();
    else
        m_bDecommitInProgress = true;
    // Woken callers find m_bCommitted false and leave GetBuffer with VFW_E_NOT_COMMITTED instead
    // of sleeping on.
    WakeWaiters();
    return S_OK;
}

STDMETHODIMP CBaseAllocator::GetBuffer(IMediaSample **ppBuffer, REFERENCE_TIME *pStartTime,
                                       REFERENCE_TIME *pEndTime, DWORD dwFlags)
{
    if (!ppBuffer)
        return E_POINTER;
    *ppBuffer = nullptr;
    CMediaSample *sample = nullptr;
    for (;;) {
        {
            CAutoLock lock(&m_cs);
            if (!m_bCommitted)
                return VFW_E_NOT_COMMITTED;
            if (m_pFreeList) {
                sample = m_pFreeList;
                m_pFreeList = sample->m_pNext;
                sample->m_pNext = nullptr;
                --m_lFree;
                break;
            }
            if (dwFlags & AM_GBF_NOWAIT)
                return VFW_E_TIMEOUT;
            // Counted before the lock is dropped, so a sample returned between here and the wait
            // still signals the semaphore. The waker takes the count down, not the waiter. A woken
            // thread goes round the loop again, because another caller may have taken the sample
            // first.
            ++m_lWaiting;
        }
        WaitForSingleObject(m_hSem, INFINITE);
    }
    sample->HoldAllocator(static_cast<IMemAllocator *>(this));
    sample->ResetProperties();
    sample->SetTime(pStartTime, pStartTime ? pEndTime : nullptr);
    sample->AddRef();
    *ppBuffer = sample;
    return S_OK;
}

STDMETHODIMP CBaseAllocator::ReleaseBuffer(IMediaSample *pBuffer)
{
    if (!pBuffer)
        return E_POINTER;
    {
        CAutoLock lock(&m_cs);
        PushFree(static_cast<CMediaSample *>(pBuffer));
        if (m_lWaiting > 0) {
            --m_lWaiting;
            ReleaseSemaphore(m_hSem, 1, nullptr);
        }
        if (m_bDecommitInProgress && AllSamplesFree()) {
            m_bDecommitInProgress = false;
            Free();
        }
    }
    return S_OK;
}

// Call with m_cs held. The list works as a stack: the sample returned last is the next one
// GetBuffer hands out.
void CBaseAllocator::PushFree(CMediaSample *pSample) noexcept
{
    pSample->m_pNext = m_pFreeList;
    m_pFreeList = pSample;
    ++m_lFree;
}

void CBaseAllocator::WakeWaiters() noexcept
{
    if (m_lWaiting > 0) {
        ReleaseSemaphore(m_hSem, m_lWaiting, nullptr);
        m_lWaiting = 0;
    }
}
