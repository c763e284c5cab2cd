// A test renderer on CBaseFilter with one CTestSinkInputPin. It records
// every byte it receives since the last flush, the sample times, end of
// stream, flushes and new segments, and signals EC_COMPLETE like a
// renderer. Seeking goes upstream through a CPosPassThru. A gate lets a
// test hold the streaming thread inside Receive.
#pragma once

#include "platform/baseclasses/CBaseFilter.h"
#include "platform/baseclasses/CMediaType.h"

#include <memory>
#include <vector>

class CPosPassThru;
class CTestSinkInputPin;

class CTestSinkFilter : public CBaseFilter, public IAMFilterMiscFlags
{
public:
    struct Segment
    {
        REFERENCE_TIME start;
        REFERENCE_TIME stop;
        double rate;
    };
    struct Seen
    {
        std::vector<BYTE> bytes;
        std::vector<IMediaSample *> samples;
        std::vector<REFERENCE_TIME> starts;
        std::vector<REFERENCE_TIME> stops;
        std::vector<Segment> segments;
        int endOfStream = 0;
        int beginFlush = 0;
        int endFlush = 0;
        int received = 0;

        // How many samples, place by place, are the very ones upstream
        // delivered: none of those was copied on the way.
        size_t SameSamplesAs(const std::vector<IMediaSample *> &delivered) const
        {
            size_t same = 0;
            for (size_t n = 0; n < samples.size() && n < delivered.size(); ++n)
                same += samples[n] == delivered[n] ? 1 : 0;
            return same;
        }
    };

    // insistOnOwnAllocator: refuse any allocator but the one the pin offers.
    explicit CTestSinkFilter(bool insistOnOwnAllocator = false);
    ~CTestSinkFilter() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void **ppv) override;
    STDMETHODIMP_(ULONG) GetMiscFlags() override;

    int GetPinCount() override { return 1; }
    CBasePin *GetPin(int n) override;

    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME tStart) override;

    // Called by the pin.
    HRESULT OnReceive(IMediaSample *pSample);
    void OnEndOfStream();
    void OnBeginFlush();
    void OnEndFlush();
    void OnNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);

    Seen Snapshot();
    void Forget();
    CMediaType ConnectionType();
    CTestSinkInputPin *Pin() const noexcept { return m_pPin.get(); }
    // Closed, Receive waits after recording a sample until the gate opens,
    // a flush begins or the filter stops.
    void CloseGate() noexcept { ResetEvent(m_hGateOpen); }
    void OpenGate() noexcept { SetEvent(m_hGateOpen); }
    // Set once a sample has arrived since the last ResetArrival.
    bool WaitForSample(DWORD ms) noexcept { return WaitForSingleObject(m_hArrived, ms) == WAIT_OBJECT_0; }
    void ResetArrival() noexcept { ResetEvent(m_hArrived); }

private:
    void SignalCompleteIfDue();

    CCritSec m_csFilter;
    CCritSec m_csSeen;
    std::unique_ptr<CTestSinkInputPin> m_pPin;
    CPosPassThru *m_pPosition;
    Seen m_seen;
    bool m_bEndOfStream;
    HANDLE m_hGateOpen;
    HANDLE m_hAbort;
    HANDLE m_hArrived;
};
