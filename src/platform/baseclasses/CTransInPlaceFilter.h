// A transform that works on the sample it receives and hands that same
// sample downstream. Input and output carry one media type, and either pin
// may connect first. Upstream and downstream share one allocator where they
// can: whichever side connects second, upstream ends up filling downstream's
// buffers (the input is reconnected for that when needed), or downstream
// takes upstream's. A sample is copied into a downstream buffer only where
// upstream and downstream each insist on their own allocator, or where a
// read-only sample would have to be modified.
#pragma once

#include "platform/baseclasses/CTransformFilter.h"

class CTransInPlaceInputPin;
class CTransInPlaceOutputPin;

class CTransInPlaceFilter : public CTransformFilter
{
public:
    CTransInPlaceFilter(LPCTSTR name, LPUNKNOWN outer, REFCLSID clsid, HRESULT *phr,
                        bool bModifiesData = true) noexcept;

    // Called once per sample on the streaming thread, with the receive lock
    // held. S_OK delivers the sample, S_FALSE drops it, a failure stops it.
    virtual HRESULT Transform(IMediaSample *pSample) = 0;

    HRESULT CheckTransform(const CMediaType *mtIn, const CMediaType *mtOut) override;
    HRESULT DecideBufferSize(IMemAllocator *pAlloc, ALLOCATOR_PROPERTIES *pProperties) override;
    HRESULT GetMediaType(int iPosition, CMediaType *pMediaType) override;
    // Reconnects the other pin when the two pins' types differ, and the
    // input when the output connects after it with another allocator.
    HRESULT CompleteConnect(PIN_DIRECTION dir, IPin *pReceivePin) override;
    HRESULT Receive(IMediaSample *pSample) override;

    // What the pins need of their filter beyond the transform filter's.
    bool ModifiesData() const noexcept { return m_bModifiesData; }
    CTransInPlaceInputPin *InPlaceInput() const noexcept;
    CTransInPlaceOutputPin *InPlaceOutput() const noexcept;

protected:
    bool CreatePins() override;
    // True when the sample cannot go downstream as it is.
    bool MustCopy() const noexcept;
    // A downstream buffer holding the sample's data and properties, or null.
    IMediaSample *Copy(IMediaSample *pSource, HRESULT *phr);

    bool m_bModifiesData;

private:
    using CTransformFilter::Transform;
};
