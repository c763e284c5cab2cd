// A controlling object that aggregates a filter of the family it makes
// itself: the shared aggregating object, with the filter as its inner one.
#pragma once

#include "FrameworkTestSupport.h"
#include "platform/baseclasses/CUnknown.h"

template <class F>
class CFakeOuterOf : public comtest::CFakeOuter
{
public:
    CFakeOuterOf()
    {
        HRESULT hr = S_OK;
        m_pFilter = new F(this, &hr);
        EXPECT_HRESULT_SUCCEEDED(hr);
        m_pFilter->NonDelegatingAddRef();
        // The non-delegating IUnknown has IUnknown's layout.
        m_pInner = reinterpret_cast<IUnknown *>(static_cast<INonDelegatingUnknown *>(m_pFilter));
    }
    ~CFakeOuterOf() override { m_pFilter->NonDelegatingRelease(); }

    F *Inner() const { return m_pFilter; }
    ULONG References() const { return static_cast<ULONG>(m_cRef); }

private:
    F *m_pFilter = nullptr;
};
