// An IStream over a real memory stream that lets only a given number of
// bytes through. Beyond that a write or read either comes up short or fails
// with a given code. The one stream double of the tests.
#pragma once

#include <objidl.h>
#include <wrl/client.h>

#include <algorithm>
#include <climits>

class CFailingStream : public IStream
{
public:
    struct Limits
    {
        ULONG cbWritable = ULONG_MAX;
        HRESULT hrWriteBeyond = S_OK; // S_OK: a short write
        ULONG cbReadable = ULONG_MAX;
        HRESULT hrReadBeyond = S_OK;  // S_OK: a short read
    };

    CFailingStream(IStream *inner, const Limits &limits) : m_inner(inner), m_limits(limits) {}

    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_ISequentialStream) &&
            !IsEqualIID(riid, IID_IStream))
            return E_NOINTERFACE;
        *ppv = static_cast<IStream *>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_cRef; }
    STDMETHODIMP_(ULONG) Release() override { return --m_cRef; }

    STDMETHODIMP Write(const void *data, ULONG cb, ULONG *cbWritten) override
    {
        return Pass(m_cbWritten, m_limits.cbWritable, m_limits.hrWriteBeyond, cb, cbWritten,
                    [&](ULONG n, ULONG *done) { return m_inner->Write(data, n, done); });
    }
    STDMETHODIMP Read(void *data, ULONG cb, ULONG *cbRead) override
    {
        return Pass(m_cbRead, m_limits.cbReadable, m_limits.hrReadBeyond, cb, cbRead,
                    [&](ULONG n, ULONG *done) { return m_inner->Read(data, n, done); });
    }

    STDMETHODIMP Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER *position) override
    {
        return m_inner->Seek(move, origin, position);
    }
    STDMETHODIMP SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
    STDMETHODIMP CopyTo(IStream *, ULARGE_INTEGER, ULARGE_INTEGER *, ULARGE_INTEGER *) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP Commit(DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP Revert() override { return E_NOTIMPL; }
    STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP Stat(STATSTG *, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP Clone(IStream **) override { return E_NOTIMPL; }

    ULONG References() const { return m_cRef; }

private:
    template <class Op>
    static HRESULT Pass(ULONG &cbDone, ULONG cbLimit, HRESULT hrBeyond, ULONG cb, ULONG *cbReported, Op op)
    {
        ULONG local = 0;
        ULONG *done = cbReported ? cbReported : &local;
        *done = 0;
        const ULONG room = cbLimit - cbDone;
        if (cb > room && FAILED(hrBeyond))
            return hrBeyond;
        const HRESULT hr = op(std::min(cb, room), done);
        cbDone += *done;
        return hr;
    }

    Microsoft::WRL::ComPtr<IStream> m_inner;
    Limits m_limits;
    ULONG m_cbWritten = 0;
    ULONG m_cbRead = 0;
    ULONG m_cRef = 1;
};
