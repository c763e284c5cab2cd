// IMemAllocator over a fixed set of samples: properties, commit and
// decommit, and GetBuffer that waits for a free sample. Derived classes
// supply the memory (Alloc/Free). A sample out of the allocator holds a
// reference to it, so the allocator lives until every sample is back.
#pragma once

#include "platform/baseclasses/CUnknown.h"
#include "platform/win32/CCritSec.h"

#include <memory>
#include <strmif.h>
#include <vector>

class CMediaSample;

class CBaseAllocator : public CUnknown, public IMemAllocator
{
public:
    CBaseAllocator(LPCTSTR name, LPUNKNOWN outer, HRESULT *phr) noexcept;
    ~CBaseAllocator() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void **ppv) override;

    STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES *pRequest, ALLOCATOR_PROPERTIES *pActual) override;
    STDMETHODIMP GetProperties(ALLOCATOR_PROPERTIES *pProps) override;
    STDMETHODIMP Commit() override;
    STDMETHODIMP Decommit() override;
    STDMETHODIMP GetBuffer(IMediaSample **ppBuffer, REFERENCE_TIME *pStartTime,
                           REFERENCE_TIME *pEndTime, DWORD dwFlags) override;
    STDMETHODIMP ReleaseBuffer(IMediaSample *pBuffer) override;

protected:
    // Creates the samples and their memory for the current properties.
    virtual HRESULT Alloc() = 0;
    // Frees them; called only when every sample is back.
    virtual void Free() = 0;

    bool AllSamplesFree() const noexcept { return m_lFree == m_lAllocated; }
    void PushFree(CMediaSample *pSample) noexcept;
    void WakeWaiters() noexcept;

    CCritSec m_cs;
    // The free samples, linked through CMediaSample::m_pNext.
    CMediaSample *m_pFreeList;
    LONG m_lFree;
    LONG m_lAllocated;
    LONG m_lCount;
    LONG m_lSize;
    LONG m_lAlignment;
    LONG m_lPrefix;
    bool m_bChanged;
    bool m_bCommitted;
    bool m_bDecommitInProgress;
    LONG m_lWaiting;
    HANDLE m_hSem;
};
