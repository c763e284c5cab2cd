#include "CTaskAllocatorSpy.h"

void CTaskAllocatorSpy::Reset()
{
    m_outstanding = 0;
    m_allocations = 0;
    FailAllocation(0);
}

void CTaskAllocatorSpy::FailAllocation(long n)
{
    m_failed = false;
    m_untilFailure = n;
}

STDMETHODIMP CTaskAllocatorSpy::QueryInterface(REFIID riid, void **ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IMallocSpy)) {
        *ppv = static_cast<IMallocSpy *>(this);
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(SIZE_T) CTaskAllocatorSpy::PreAlloc(SIZE_T cbRequest)
{
    // A request of 0 bytes cannot be made to fail.
    if (cbRequest == 0)
        return 0;
    ++m_allocations;
    if (m_untilFailure.load() > 0 && --m_untilFailure == 0) {
        m_failed = true;
        return 0;
    }
    return cbRequest;
}

STDMETHODIMP_(void *) CTaskAllocatorSpy::PostAlloc(void *pActual)
{
    if (pActual != nullptr)
        ++m_outstanding;
    return pActual;
}

STDMETHODIMP_(void *) CTaskAllocatorSpy::PreFree(void *pRequest, BOOL fSpyed)
{
    if (pRequest != nullptr && fSpyed)
        --m_outstanding;
    return pRequest;
}

// Reallocations leave the count alone: none of the code under test makes
// one.
STDMETHODIMP_(SIZE_T) CTaskAllocatorSpy::PreRealloc(void *pRequest, SIZE_T cbRequest,
                                                    void **ppNewRequest, BOOL)
{
    *ppNewRequest = pRequest;
    return cbRequest;
}
