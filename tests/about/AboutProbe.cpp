// A test DLL: an about object whose "own module" is this DLL, so that each
// build of it with another version resource shows the reader another block.
#include <atomic>
#include <new>

#include <initguid.h>

#include "about/CTRV7BaseFilterAbout.h"

namespace {

std::atomic<long> s_alive{0};

class CProbeAbout final : public CTRV7BaseFilterAbout
{
public:
    CProbeAbout() { ++s_alive; }
    ~CProbeAbout() override { --s_alive; }

    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override
    {
        if (ppv == nullptr)
            return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ITRV7FilterAbout)) {
            *ppv = static_cast<ITRV7FilterAbout *>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_cRef; }
    STDMETHODIMP_(ULONG) Release() override
    {
        const ULONG count = --m_cRef;
        if (count == 0)
            delete this;
        return count;
    }

private:
    std::atomic<ULONG> m_cRef{1};
};

} // namespace

extern "C" __declspec(dllexport) HRESULT CreateProbeAbout(ITRV7FilterAbout **about)
{
    if (about == nullptr)
        return E_POINTER;
    *about = new (std::nothrow) CProbeAbout;
    return *about != nullptr ? S_OK : E_OUTOFMEMORY;
}

extern "C" __declspec(dllexport) long ProbeAboutObjectsAlive() { return s_alive.load(); }
