// The input pin of a transform filter: it hands the filter's hooks every
// connection step and every sample, end of stream, flush and segment.
#pragma once

#include "platform/baseclasses/CBaseInputPin.h"

class CTransformFilter;

class CTransformInputPin : public CBaseInputPin
{
public:
    CTransformInputPin(LPCTSTR objectName, CTransformFilter *pTransformFilter, HRESULT *phr,
                       LPCWSTR pName) noexcept;

    HRESULT CheckConnect(IPin *pPin) override;
    HRESULT BreakConnect() override;
    HRESULT CompleteConnect(IPin *pReceivePin) override;
    HRESULT CheckMediaType(const CMediaType *mtIn) override;
    HRESULT SetMediaType(const CMediaType *mt) override;

    STDMETHODIMP Receive(IMediaSample *pSample) override;
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;
    STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

protected:
    CTransformFilter *m_pTransformFilter;
};
