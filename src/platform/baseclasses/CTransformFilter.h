// A filter with one input and one output pin that turns each input sample
// into an output sample. The derived filter decides which types it takes
// and makes (CheckInputType, CheckTransform, GetMediaType), sizes the output
// buffers and does the work (Transform). State changes run under the filter
// lock m_csFilter (the base filter's state machine, to which this class adds
// its stream hooks); samples are received under the separate m_csReceive.
#pragma once

#include "platform/baseclasses/CBaseFilter.h"
#include "platform/baseclasses/CMediaType.h"

class CBasePin;
class CTransformInputPin;
class CTransformOutputPin;

class CTransformFilter : public CBaseFilter
{
public:
    CTransformFilter(LPCTSTR name, LPUNKNOWN outer, REFCLSID clsid) noexcept;
    ~CTransformFilter() override;

    int GetPinCount() override { return 2; }
    // Creates both pins on first use.
    CBasePin *GetPin(int n) override;
    STDMETHODIMP FindPin(LPCWSTR Id, IPin **ppPin) override;

    // Type and buffer hooks.
    virtual HRESULT CheckInputType(const CMediaType *mtIn) = 0;
    virtual HRESULT CheckTransform(const CMediaType *mtIn, const CMediaType *mtOut) = 0;
    virtual HRESULT DecideBufferSize(IMemAllocator *pAllocator, ALLOCATOR_PROPERTIES *pprop) = 0;
    virtual HRESULT GetMediaType(int iPosition, CMediaType *pMediaType) = 0;
    virtual HRESULT Transform(IMediaSample *pIn, IMediaSample *pOut);

    // A quality message from downstream, on whatever thread sent it: S_OK
    // when the filter acts on it, S_FALSE (the default) to pass it upstream.
    virtual HRESULT AlterQuality(const Quality &q);

    // Streaming hooks, called with the receive lock held.
    virtual HRESULT StartStreaming();
    virtual HRESULT StopStreaming();

    // Connection hooks; SetMediaType runs after the pin's type has been set.
    virtual HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType *pmt);
    virtual HRESULT CheckConnect(PIN_DIRECTION dir, IPin *pPin);
    virtual HRESULT BreakConnect(PIN_DIRECTION dir);
    virtual HRESULT CompleteConnect(PIN_DIRECTION direction, IPin *pReceivePin);

    // The sample path, called by the input pin under the receive lock.
    virtual HRESULT Receive(IMediaSample *pSample);
    virtual HRESULT EndOfStream();
    virtual HRESULT BeginFlush();
    virtual HRESULT EndFlush();
    virtual HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);

    // What the pins need of their filter beyond its hooks: each other and
    // the two locks.
    CTransformInputPin *InputPin() const noexcept { return m_pInput; }
    CTransformOutputPin *OutputPin() const noexcept { return m_pOutput; }
    CCritSec *FilterLock() noexcept { return &m_csFilter; }
    CCritSec *ReceiveLock() noexcept { return &m_csReceive; }

protected:
    // Pausing from stopped starts streaming (or, with no input, sends
    // downstream its end of stream at once); stopping stops it once the
    // sample being received is through.
    HRESULT InitStream() override;
    HRESULT CleanupStream() override;

    // Creates the pins of this filter; derived filters with their own pin
    // classes replace it. Returns false when they could not be made.
    virtual bool CreatePins();
    // An output sample carrying the input sample's properties.
    HRESULT InitializeOutputSample(IMediaSample *pSample, IMediaSample **ppOutSample);

    BOOL m_bEOSDelivered;
    BOOL m_bSampleSkipped;
    BOOL m_bQualityChanged;
    CCritSec m_csFilter;
    CCritSec m_csReceive;
    CTransformInputPin *m_pInput;
    CTransformOutputPin *m_pOutput;
};
