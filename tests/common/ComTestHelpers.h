// What every COM test shares: reference counts, an aggregating object and an
// interface check that names the interface and the caller's line.
#pragma once

#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

namespace comtest {

// The object's reference count as AddRef and Release report it.
inline ULONG RefCount(IUnknown *object)
{
    object->AddRef();
    return object->Release();
}

// An object that aggregates another: it answers IUnknown itself, counts its
// own references and every call made to it, and asks the inner object's
// non-delegating IUnknown (not owned) for everything else.
class CFakeOuter : public IUnknown
{
public:
    CFakeOuter() = default;
    CFakeOuter(const CFakeOuter &) = delete;
    CFakeOuter &operator=(const CFakeOuter &) = delete;
    virtual ~CFakeOuter() = default;

    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override
    {
        ++m_cCalls;
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (IsEqualIID(riid, IID_IUnknown)) {
            *ppv = static_cast<IUnknown *>(this);
            AddRef();
            return S_OK;
        }
        return m_pInner ? m_pInner->QueryInterface(riid, ppv) : E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override
    {
        ++m_cCalls;
        return static_cast<ULONG>(++m_cRef);
    }
    STDMETHODIMP_(ULONG) Release() override
    {
        ++m_cCalls;
        return static_cast<ULONG>(--m_cRef);
    }

    LONG m_cRef = 1;
    LONG m_cCalls = 0;
    IUnknown *m_pInner = nullptr;
};

// The interface identifier as registry text, for failure messages.
std::string IidText(REFIID iid);

// Use EXPECT_INTERFACE or EXPECT_INTERFACE_OF: a failure names the interface
// and the caller's line. A non-null identity is the IUnknown the answer must
// lead back to.
void CheckInterface(const char *file, int line, IUnknown *object, REFIID iid, bool supported,
                    IUnknown *identity = nullptr);

} // namespace comtest

// The object answers iid with S_OK and a pointer (supported), or with
// E_NOINTERFACE and a null pointer (not supported).
#define EXPECT_INTERFACE(object, iid, supported) \
    ::comtest::CheckInterface(__FILE__, __LINE__, (object), (iid), (supported))

// The object answers iid, and the answer's IUnknown is identity.
#define EXPECT_INTERFACE_OF(object, iid, identity) \
    ::comtest::CheckInterface(__FILE__, __LINE__, (object), (iid), true, (identity))
