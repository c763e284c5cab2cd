#pragma once

#include "TRV7AudioLevelMeter.h"
#include "meterhost/CCaptureMirror.h"
#include "meterhost/CReadingQueue.h"
#include "platform/baseclasses/CTransInPlaceFilter.h"

#include <wrl/client.h>

#include <memory>
#include <vector>

// meterhost's own pass-through filter, placed right after the meter. Each
// sample reaches it just after the meter captured it, on the same streaming
// thread, so the meter's history then ends with that sample: the tap asks
// the meter's statistics for the sample's own frames, in windows of at most
// 50 ms, and queues the readings. So every frame is measured once, whatever
// the pace of the graph.
class CMeterTap : public CTransInPlaceFilter
{
public:
    static constexpr uint32_t kReadingsPerSecond = 20;

    // With loudness, each reading also gets the meter's loudness at its end.
    CMeterTap(Microsoft::WRL::ComPtr<ITRV7AudioLevelStatistics> statistics,
              Microsoft::WRL::ComPtr<ITRV7AudioLoudness> loudness, CReadingQueue &queue);

    HRESULT CheckInputType(const CMediaType *mtIn) override;
    HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType *pmt) override;
    // A format the meter cannot measure stops the stream with
    // TRV7_E_NOT_MEASURABLE; a window the meter has no data for is counted
    // as unmeasured.
    HRESULT Transform(IMediaSample *pSample) override;

private:
    HRESULT Follow(IMediaSample *pSample);
    HRESULT Measure(const CCaptureMirror::Window &window, REFERENCE_TIME stop);
    LoudnessReading Loudness(REFERENCE_TIME end);

    Microsoft::WRL::ComPtr<ITRV7AudioLevelStatistics> m_statistics;
    Microsoft::WRL::ComPtr<ITRV7AudioLoudness> m_loudness;
    // The figures of the latest step boundary asked about: two readings
    // that end in one step share them.
    REFERENCE_TIME m_loudnessBoundary = -1;
    LoudnessReading m_lastLoudness;
    std::vector<TRV7ChannelPeaks> m_peaks;
    uint32_t m_rate = 0;
    CReadingQueue &m_queue;
    // Set at connection, used on the streaming thread.
    std::unique_ptr<CCaptureMirror> m_mirror;
    std::vector<TRV7ChannelStatistics> m_channels;
};
