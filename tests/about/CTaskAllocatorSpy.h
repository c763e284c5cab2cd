// A spy on the COM task allocator, which also serves the string allocator:
// counts the blocks made while it is registered that are not freed yet, and
// makes one chosen allocation fail.
#pragma once

#include <atomic>
#include <windows.h>
#include <objidl.h>

class CTaskAllocatorSpy final : public IMallocSpy
{
public:
    // Starts a new count; nothing is set to fail.
    void Reset();
    // The n-th allocation from now fails (1 for the next one); 0 fails none.
    void FailAllocation(long n);
    // Whether the allocation chosen by the last FailAllocation has failed.
    bool Failed() const { return m_failed.load(); }

    long Outstanding() const { return m_outstanding.load(); }
    long Allocations() const { return m_allocations.load(); }

    // A static object: not reference counted.
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }

    STDMETHODIMP_(SIZE_T) PreAlloc(SIZE_T cbRequest) override;
    STDMETHODIMP_(void *) PostAlloc(void *pActual) override;
    STDMETHODIMP_(void *) PreFree(void *pRequest, BOOL fSpyed) override;
    STDMETHODIMP_(void) PostFree(BOOL) override {}
    STDMETHODIMP_(SIZE_T) PreRealloc(void *pRequest, SIZE_T cbRequest, void **ppNewRequest,
                                     BOOL fSpyed) override;
    STDMETHODIMP_(void *) PostRealloc(void *pActual, BOOL) override { return pActual; }
    STDMETHODIMP_(void *) PreGetSize(void *pRequest, BOOL) override { return pRequest; }
    STDMETHODIMP_(SIZE_T) PostGetSize(SIZE_T cbActual, BOOL) override { return cbActual; }
    STDMETHODIMP_(void *) PreDidAlloc(void *pRequest, BOOL) override { return pRequest; }
    STDMETHODIMP_(int) PostDidAlloc(void *, BOOL, int fActual) override { return fActual; }
    STDMETHODIMP_(void) PreHeapMinimize() override {}
    STDMETHODIMP_(void) PostHeapMinimize() override {}

private:
    std::atomic<long> m_outstanding{0};
    std::atomic<long> m_allocations{0};
    std::atomic<long> m_untilFailure{0};
    std::atomic<bool> m_failed{false};
};
