// The Sample Grabber's callback: every sample that leaves the meter, with
// its times and bytes.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <dshow.h>
#include <qedit.h>

// A sample as it left the meter.
struct SeenSample
{
    REFERENCE_TIME start;
    REFERENCE_TIME stop;
    std::vector<BYTE> bytes;
};

class SampleRecorder : public ISampleGrabberCB
{
public:
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP SampleCB(double, IMediaSample *sample) override;
    STDMETHODIMP BufferCB(double, BYTE *, long) override { return S_OK; }

    std::vector<SeenSample> Samples() const;
    size_t Count() const;
    // The first and the latest sample's times; false before any sample.
    bool Times(SeenSample &first, REFERENCE_TIME &lastStop) const;

private:
    mutable std::mutex m_Lock;
    std::vector<SeenSample> m_Samples;
    LONG m_cRef = 1;
};
