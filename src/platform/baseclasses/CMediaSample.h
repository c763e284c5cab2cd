// One buffer of an allocator with its properties. When its last reference
// goes it returns to its allocator instead of being deleted.
#pragma once

#include "platform/baseclasses/CBaseObject.h"

#include <strmif.h>
#include <wrl/client.h>

class CBaseAllocator;

class CMediaSample : public CBaseObject, public IMediaSample
{
public:
    CMediaSample(LPCTSTR name, CBaseAllocator *pAllocator, HRESULT *phr, LPBYTE pBuffer = nullptr,
                 LONG length = 0) noexcept;
    ~CMediaSample() override;

    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP GetPointer(BYTE **ppBuffer) override;
    STDMETHODIMP_(LONG) GetSize() override;
    STDMETHODIMP GetTime(REFERENCE_TIME *pTimeStart, REFERENCE_TIME *pTimeEnd) override;
    STDMETHODIMP SetTime(REFERENCE_TIME *pTimeStart, REFERENCE_TIME *pTimeEnd) override;
    STDMETHODIMP IsSyncPoint() override;
    STDMETHODIMP SetSyncPoint(BOOL bIsSyncPoint) override;
    STDMETHODIMP IsPreroll() override;
    STDMETHODIMP SetPreroll(BOOL bIsPreroll) override;
    STDMETHODIMP_(LONG) GetActualDataLength() override;
    STDMETHODIMP SetActualDataLength(LONG length) override;
    STDMETHODIMP GetMediaType(AM_MEDIA_TYPE **ppMediaType) override;
    STDMETHODIMP SetMediaType(AM_MEDIA_TYPE *pMediaType) override;
    STDMETHODIMP IsDiscontinuity() override;
    STDMETHODIMP SetDiscontinuity(BOOL bDiscontinuity) override;
    STDMETHODIMP GetMediaTime(LONGLONG *pTimeStart, LONGLONG *pTimeEnd) override;
    STDMETHODIMP SetMediaTime(LONGLONG *pTimeStart, LONGLONG *pTimeEnd) override;

    // Points the sample at its memory; the allocator owns that memory.
    HRESULT SetPointer(BYTE *pBuffer, LONG cBytes) noexcept;
    // Back to a blank sample, as the allocator hands it out.
    void ResetProperties() noexcept;
    // The reference to its allocator that the sample holds while it is out,
    // so that the allocator lives until every sample is back.
    void HoldAllocator(IMemAllocator *pAllocator) noexcept { m_pHeldAllocator = pAllocator; }

    // The allocator's list of free samples.
    CMediaSample *m_pNext;

protected:
    enum : DWORD {
        Sample_SyncPoint = 0x01,
        Sample_Preroll = 0x02,
        Sample_Discontinuity = 0x04,
        Sample_TypeChanged = 0x08,
        Sample_TimeValid = 0x10,
        Sample_MediaTimeValid = 0x20,
        Sample_StopValid = 0x100,
    };

    bool Has(DWORD flag) const noexcept { return (m_dwFlags & flag) != 0; }
    void Mark(DWORD flag, BOOL on) noexcept { m_dwFlags = on ? (m_dwFlags | flag) : (m_dwFlags & ~flag); }

    DWORD m_dwFlags;
    LPBYTE m_pBuffer;
    LONG m_lActual;
    LONG m_cbBuffer;
    // The allocator that owns this sample.
    CBaseAllocator *m_pAllocator;
    Microsoft::WRL::ComPtr<IMemAllocator> m_pHeldAllocator;
    REFERENCE_TIME m_Start;
    REFERENCE_TIME m_End;
    LONGLONG m_MediaStart;
    LONGLONG m_MediaEnd;
    AM_MEDIA_TYPE *m_pMediaType;
    volatile LONG m_cRef;
};
