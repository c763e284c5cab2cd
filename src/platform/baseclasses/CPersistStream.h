// IPersistStream for a filter: a version header ("%011d " as 12 UTF-16
// characters) followed by whatever the derived class writes in
// WriteToStream, and the dirty flag.
//
// CPersistStream is not a CUnknown: its QueryInterface, AddRef and Release
// stay pure, for the owning filter to route to its outer IUnknown (with
// DECLARE_IUNKNOWN), and GetClassID is the owner's too.
#pragma once

#include <windows.h>

#include <objidl.h>

class CPersistStream : public IPersistStream
{
public:
    CPersistStream(IUnknown *punk, HRESULT *phr) noexcept;
    virtual ~CPersistStream() = default;
    CPersistStream(const CPersistStream &) = delete;
    CPersistStream &operator=(const CPersistStream &) = delete;

    HRESULT SetDirty(BOOL fDirty) noexcept;

    STDMETHODIMP IsDirty() override;
    STDMETHODIMP Load(LPSTREAM pStm) override;
    STDMETHODIMP Save(LPSTREAM pStm, BOOL fClearDirty) override;
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER *pcbSize) override;

    // The derived class's own data after the header.
    virtual HRESULT WriteToStream(IStream *pStream);
    virtual HRESULT ReadFromStream(IStream *pStream);
    // Largest size of that data in bytes.
    virtual int SizeMax();
    // The version that Save writes into the header.
    virtual DWORD GetSoftwareVersion();

protected:
    // The version read from the header by the last successful Load.
    DWORD m_dwFileVersion;
    BOOL m_fDirty;
};

// The header's number: eleven characters of "%011d" and a blank.
HRESULT WriteInt(IStream *pIStream, int n);
// Reads an optional minus sign and decimal digits ending in a blank, tab,
// carriage return, line feed or NUL, which is consumed. Any other character
// sets hr to VFW_E_INVALID_FILE_FORMAT, as does a number beyond int; a read
// that fails or comes up short sets hr to its failure (E_FAIL when short).
int ReadInt(IStream *pIStream, HRESULT &hr);
