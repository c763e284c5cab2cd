#include "SampleRecorder.h"

#include "QueryInterfaceOf.h"

STDMETHODIMP SampleRecorder::QueryInterface(REFIID riid, void **ppv)
{
    return comtest::QueryInterfaceOf<ISampleGrabberCB>(this, riid, ppv);
}

STDMETHODIMP_(ULONG) SampleRecorder::AddRef()
{
    return static_cast<ULONG>(InterlockedIncrement(&m_cRef));
}

// Lives inside its graph object; the count only shows that the grabber
// let go of it.
STDMETHODIMP_(ULONG) SampleRecorder::Release()
{
    return static_cast<ULONG>(InterlockedDecrement(&m_cRef));
}

STDMETHODIMP SampleRecorder::SampleCB(double, IMediaSample *sample)
{
    SeenSample seen{};
    if (FAILED(sample->GetTime(&seen.start, &seen.stop)))
        seen.start = seen.stop = -1;
    BYTE *data = nullptr;
    if (SUCCEEDED(sample->GetPointer(&data)) && data)
        seen.bytes.assign(data, data + sample->GetActualDataLength());
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Samples.push_back(std::move(seen));
    return S_OK;
}

std::vector<SeenSample> SampleRecorder::Samples() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Samples;
}

size_t SampleRecorder::Count() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Samples.size();
}

bool SampleRecorder::Times(SeenSample &first, REFERENCE_TIME &lastStop) const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    if (m_Samples.empty())
        return false;
    first.start = m_Samples.front().start;
    first.stop = m_Samples.front().stop;
    first.bytes.assign(m_Samples.front().bytes.size(), 0);
    lastStop = m_Samples.back().stop;
    return true;
}
