// The real filter, made by the module's own class factory, with its input
// fed by the test: a meter as a host sees it in a running graph, for any
// format block and any sample times.
#pragma once

#include "DirectFeed.h"
#include "MeterModule.h"

#include "TRV7AudioLevelMeter.h"

#include <dshow.h>
#include <wrl/client.h>

#include <memory>

class FedMeter
{
public:
    explicit FedMeter(const MeterModule &module);
    ~FedMeter();
    FedMeter(const FedMeter &) = delete;
    FedMeter &operator=(const FedMeter &) = delete;

    // Connects the input (again, after the first time) with an audio type
    // of the subtype carrying cbFormat bytes of the block, and runs.
    HRESULT Connect(const void *block, ULONG cbFormat, REFGUID subtype = MEDIASUBTYPE_PCM,
                    LONG bufferBytes = 8192);
    // One media sample of `length` bytes with these times.
    HRESULT Capture(REFERENCE_TIME start, REFERENCE_TIME stop, ULONG length, const BYTE *data);
    // Stops the graph around the meter, and runs it again.
    HRESULT Stop();
    HRESULT Resume();

    ITRV7AudioLevelMeter *operator->() const { return m_Meter.Get(); }
    ITRV7AudioLevelMeter *Meter() const { return m_Meter.Get(); }
    ITRV7AudioLevelStatistics *Statistics() const { return m_Statistics.Get(); }
    ITRV7AudioLoudness *Loudness() const { return m_Loudness.Get(); }
    IBaseFilter *Filter() const { return m_Filter.Get(); }

    // Takes the filter out of its graph and lets go of it: the references
    // left, 0 when nothing else holds it.
    ULONG Destroy();

private:
    std::unique_ptr<DirectFeed> m_Feed;
    Microsoft::WRL::ComPtr<IBaseFilter> m_Filter;
    Microsoft::WRL::ComPtr<ITRV7AudioLevelMeter> m_Meter;
    Microsoft::WRL::ComPtr<ITRV7AudioLevelStatistics> m_Statistics;
    Microsoft::WRL::ComPtr<ITRV7AudioLoudness> m_Loudness;
};
