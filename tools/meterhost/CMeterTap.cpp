#include "meterhost/CMeterTap.h"

#include "meterhost/LevelScale.h"
#include "platform/win32/ComBoundary.h"

#include <mmreg.h>
#include <uuids.h>
#include <vfwmsgs.h>

#include <algorithm>
#include <limits>
#include <utility>

namespace {

// The meter's loudness steps, in 100-ns units.
constexpr LONGLONG kStep = 1000000;

// {9A19B789-0C86-4E1B-96EE-E60D67AE2027}: meterhost's own, never registered.
const CLSID kClsidMeterTap = {0x9a19b789, 0x0c86, 0x4e1b, {0x96, 0xee, 0xe6, 0x0d, 0x67, 0xae, 0x20, 0x27}};

} // namespace

CMeterTap::CMeterTap(Microsoft::WRL::ComPtr<ITRV7AudioLevelStatistics> statistics,
                     Microsoft::WRL::ComPtr<ITRV7AudioLoudness> loudness, CReadingQueue &queue)
    : CTransInPlaceFilter(L"meterhost tap", nullptr, kClsidMeterTap, nullptr, false),
      m_statistics(std::move(statistics)), m_loudness(std::move(loudness)), m_queue(queue)
{
}

HRESULT CMeterTap::CheckInputType(const CMediaType *mtIn)
{
    if (!mtIn)
        return E_POINTER;
    return IsEqualGUID(*mtIn->Type(), MEDIATYPE_Audio) && IsEqualGUID(*mtIn->FormatType(), FORMAT_WaveFormatEx) &&
                   mtIn->Format() && mtIn->FormatLength() >= sizeof(WAVEFORMATEX)
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CMeterTap::SetMediaType(PIN_DIRECTION direction, const CMediaType *pmt)
{
    if (direction != PINDIR_INPUT || !pmt)
        return S_OK;
    return CallAtComBoundary([&] {
        const auto *format = reinterpret_cast<const WAVEFORMATEX *>(pmt->Format());
        const uint64_t framesPerReading = std::max<uint64_t>(format->nSamplesPerSec / kReadingsPerSecond, 1);
        m_mirror = std::make_unique<CCaptureMirror>(format->nBlockAlign, framesPerReading);
        m_channels.assign(format->nChannels, TRV7ChannelStatistics{});
        m_peaks.assign(format->nChannels, TRV7ChannelPeaks{});
        m_rate = format->nSamplesPerSec;
        m_loudnessBoundary = -1;
        return S_OK;
    });
}

HRESULT CMeterTap::Transform(IMediaSample *pSample)
{
    // The parser may end the stream quietly when a sample is refused: the
    // host learns why from the queue.
    const HRESULT hr = Follow(pSample);
    if (FAILED(hr))
        m_queue.SetFailure(hr);
    return hr;
}

HRESULT CMeterTap::Follow(IMediaSample *pSample)
{
    if (!pSample || !m_mirror)
        return E_UNEXPECTED;
    return CallAtComBoundary([&] {
        // The meter's own test of what it captures.
        REFERENCE_TIME start = 0, stop = 0;
        BYTE *data = nullptr;
        const bool timed = SUCCEEDED(pSample->GetTime(&start, &stop));
        const long size = pSample->GetSize();
        const long length = std::max<long>(pSample->GetActualDataLength(), 0);
        const bool captured = timed && size > 0 && length > 0 && SUCCEEDED(pSample->GetPointer(&data)) && data;
        const uint64_t before = m_mirror->FramesSeen();
        const CCaptureMirror::Plan plan =
            m_mirror->Follow(captured, start, stop, static_cast<uint64_t>(captured ? std::min(length, size) : length));
        m_queue.AddPassed(m_mirror->FramesSeen() - before);
        if (plan.unmeasuredFrames != 0)
            m_queue.AddUnmeasured(plan.unmeasuredFrames);
        for (const CCaptureMirror::Window &window : plan.windows) {
            const HRESULT hr = Measure(window, stop);
            if (FAILED(hr))
                return hr;
        }
        return S_OK;
    });
}

HRESULT CMeterTap::Measure(const CCaptureMirror::Window &window, REFERENCE_TIME stop)
{
    ULONGLONG frames = 0;
    LONGLONG end = 0;
    WAVEFORMATEXTENSIBLE format{};
    ULONG formatBytes = 0;
    const HRESULT hr = m_statistics->GetStatistics(window.tStart, window.tDuration, static_cast<ULONG>(m_channels.size()),
                                                   m_channels.data(), &frames, &end, &format, &formatBytes);
    if (FAILED(hr))
        return hr;
    // The history must end with this very sample, and the window must hold
    // exactly the frames asked for; anything else is not this sample's audio.
    if (hr != S_OK || end != stop || frames != window.frames) {
        m_queue.AddUnmeasured(window.frames);
        return S_OK;
    }
    LevelReading reading;
    reading.firstFrame = window.firstFrame;
    reading.frames = window.frames;
    reading.channels = m_channels;
    if (m_loudness)
        // The reading's end as the CSV gives it, from its frames: the
        // window's edge lies half a frame earlier, which would put a
        // reading that ends on a step boundary in the step before.
        reading.loudness = Loudness(FrameTime(window.firstFrame + window.frames, m_rate));
    m_queue.Push(std::move(reading));
    return S_OK;
}

LoudnessReading CMeterTap::Loudness(REFERENCE_TIME end)
{
    constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
    LONGLONG spanStart = 0, spanEnd = 0;
    if (m_loudness->GetLoudnessSpan(&spanStart, &spanEnd) != S_OK || end < spanStart + kStep)
        return {true, kNone, kNone, kNone, kNone};
    const LONGLONG boundary = spanStart + (end - spanStart) / kStep * kStep;
    if (boundary == m_loudnessBoundary)
        return m_lastLoudness;
    LoudnessReading figures{true, kNone, kNone, kNone, kNone};
    double lufs = 0;
    if (m_loudness->GetMomentary(boundary, &lufs) == S_OK)
        figures.momentary = lufs;
    if (m_loudness->GetShortTerm(boundary, &lufs) == S_OK)
        figures.shortTerm = lufs;
    // The whole stream up to the boundary, measured as one.
    TRV7Loudness whole{};
    LONGLONG answeredEnd = 0;
    const ULONG channels = static_cast<ULONG>(m_peaks.size());
    if (m_loudness->GetLoudness(spanStart, boundary - spanStart, channels, &whole, m_peaks.data(), &answeredEnd) ==
            S_OK &&
        boundary - spanStart >= 4 * kStep)
        figures.integrated = whole.integrated;
    if (m_loudness->GetLoudness(boundary - kStep, kStep, channels, &whole, m_peaks.data(), &answeredEnd) == S_OK) {
        figures.truePeak = -std::numeric_limits<double>::infinity();
        for (const TRV7ChannelPeaks &peaks : m_peaks)
            figures.truePeak = std::max(figures.truePeak, peaks.truePeak);
    }
    m_loudnessBoundary = boundary;
    m_lastLoudness = figures;
    return figures;
}
