// A controlling object that aggregates a filter of the family: it answers
// IUnknown itself and hands every other interface on to the inner filter.
#pragma once

#include "FrameworkTestSupport.h"
#include "platform/baseclasses/CUnknown.h"

template <class F>
class CFakeOuter : public IUnknown
{
public:
    CFakeOuter()
    {
        HRESULT hr = S_OK;
        m_pInner = new F(this, &hr);
        EXPECT_HRESULT_SUCCEEDED(hr);
        m_pInner->NonDelegatingAddRef();
    }
    ~CFakeOuter() { m_pInner->NonDelegatingRelease(); }
    CFakeOuter(const CFakeOuter &) = delete;
    CFakeOuter &operator=(const CFakeOuter &) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override
    {
        if (!ppv)
            return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown)) {
            *ppv = static_cast<IUnknown *>(this);
            AddRef();
            return S_OK;
        }
        return m_pInner->NonDelegatingQueryInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_cRef; }
    STDMETHODIMP_(ULONG) Release() override { return --m_cRef; }

    F *Inner() const { return m_pInner; }
    ULONG References() const { return m_cRef; }

private:
    F *m_pInner = nullptr;
    ULONG m_cRef = 1;
};
