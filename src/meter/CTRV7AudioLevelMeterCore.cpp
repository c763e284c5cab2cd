#include "meter/CTRV7AudioLevelMeterCore.h"

#include "meter/core/CAnswerCopy.h"
#include "meter/core/CFrameWindow.h"
#include "meter/core/CLevelStatistics.h"
#include "platform/win32/Trace.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <shared_mutex>

static_assert(sizeof(WAVEFORMATEX) == sizeof(TRV7WaveFormat), "WAVEFORMATEX is 18 bytes");
static_assert(offsetof(WAVEFORMATEX, nAvgBytesPerSec) == offsetof(TRV7WaveFormat, nAvgBytesPerSec) &&
                  offsetof(WAVEFORMATEX, cbSize) == offsetof(TRV7WaveFormat, cbSize),
              "WAVEFORMATEX layout");
static_assert(sizeof(LONG) == sizeof(int32_t), "levels are 32-bit");
static_assert(sizeof(WAVEFORMATEXTENSIBLE) == CSampleLayout::kMaxFormatBytes,
              "the full format has room for a WAVEFORMATEXTENSIBLE");
static_assert(sizeof(TRV7ChannelStatistics) == sizeof(TRV7ChannelFigures) &&
                  offsetof(TRV7ChannelStatistics, rms) == offsetof(TRV7ChannelFigures, rms) &&
                  offsetof(TRV7ChannelStatistics, peak) == offsetof(TRV7ChannelFigures, peak) &&
                  offsetof(TRV7ChannelStatistics, clipped) == offsetof(TRV7ChannelFigures, clipped),
              "the kernel's figures have the public record's layout");

namespace {

constexpr char kSection[] = "TRV7AudioLevelMeter";
constexpr char kParam1Key[] = "param1";
constexpr char kParam2Key[] = "param2";

LONG ReadParam(const char *key) noexcept
{
    return static_cast<LONG>(GetProfileIntA(kSection, key, 0));
}

void WriteParam(const char *key, LONG value) noexcept
{
    char text[16];
    std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
    WriteProfileStringA(kSection, key, text);
}

HRESULT NoStatistics(ULONGLONG *pcFrames, LONGLONG *ptEnd) noexcept
{
    *pcFrames = 0;
    *ptEnd = 0;
    return S_FALSE;
}

} // namespace

uint64_t CTRV7AudioLevelMeterCore::PackParams(LONG param1, LONG param2) noexcept
{
    return uint64_t{static_cast<uint32_t>(param1)} << 32 | static_cast<uint32_t>(param2);
}

CTRV7AudioLevelMeterCore::CTRV7AudioLevelMeterCore() noexcept
{
    m_Params.store(PackParams(ReadParam(kParam1Key), ReadParam(kParam2Key)));
    m_Format = TRV7WaveFormat{};
}

CTRV7AudioLevelMeterCore::~CTRV7AudioLevelMeterCore()
{
    LONG params[2];
    GetParams(params);
    WriteParam(kParam1Key, params[0]);
    WriteParam(kParam2Key, params[1]);

    std::unique_lock<CFormatLock> lock(m_FormatLock);
    m_History.Free();
}

HRESULT CTRV7AudioLevelMeterCore::GetParams(LONG *params) noexcept
{
    if (!params)
        return E_POINTER;
    const uint64_t both = m_Params.load();
    params[0] = static_cast<LONG>(static_cast<uint32_t>(both >> 32));
    params[1] = static_cast<LONG>(static_cast<uint32_t>(both));
    return S_OK;
}

HRESULT CTRV7AudioLevelMeterCore::SetParams(LONG param1, LONG param2) noexcept
{
    m_Params.store(PackParams(param1, param2));
    return S_OK;
}

HRESULT CTRV7AudioLevelMeterCore::GetLevels(LONGLONG tStart, LONGLONG tDuration, LONGLONG *ptEnd,
                                            WAVEFORMATEX *pFormat, LONG *pLevels) noexcept
{
    LevelResult result = LevelResult::NoData;
    bool levelsFormat;
    {
        std::shared_lock<CFormatLock> lock(m_FormatLock);
        levelsFormat = m_bLevelsFormat;
        // Bytes of any other connection would read as the earlier PCM format.
        if (levelsFormat)
            result = m_History.ComputeLevels(m_Format, tStart, tDuration, ptEnd,
                                             reinterpret_cast<TRV7WaveFormat *>(pFormat),
                                             reinterpret_cast<int32_t *>(pLevels));
        else if (ptEnd)
            *ptEnd = 0;
    }
    // Traced after the lock: nothing that holds it calls out.
    if (!levelsFormat)
        Trace(TraceCategory::Data, L"GetLevels: no data: the input is not connected with PCM");
    else if (result == LevelResult::NoData)
        Trace(TraceCategory::Data,
              L"GetLevels: no data: no history yet, or the window %lld+%lld does not lie inside it",
              static_cast<long long>(tStart), static_cast<long long>(tDuration));
    return result == LevelResult::NullPointer ? E_POINTER : S_OK;
}

void CTRV7AudioLevelMeterCore::CaptureSample(REFERENCE_TIME start, REFERENCE_TIME stop,
                                             ULONG length, const BYTE *data) noexcept
{
    m_History.CaptureSample(start, stop, length, data);
}

HRESULT CTRV7AudioLevelMeterCore::GetStatistics(LONGLONG tStart, LONGLONG tDuration, ULONG cChannels,
                                                TRV7ChannelStatistics *pChannels, ULONGLONG *pcFrames,
                                                LONGLONG *ptEnd, WAVEFORMATEXTENSIBLE *pFormat,
                                                ULONG *pcbFormat) noexcept
{
    if (!pChannels || !pcFrames || !ptEnd || !pFormat || !pcbFormat)
        return E_POINTER;
    if (tDuration < 0)
        return E_INVALIDARG;
    const wchar_t *refusal = nullptr;
    const HRESULT hr = MeasureStatistics(tStart, tDuration, cChannels, pChannels, pcFrames, ptEnd, pFormat,
                                         pcbFormat, refusal);
    // Traced after the lock: nothing that holds it calls out.
    if (refusal)
        Trace(TraceCategory::Data, L"GetStatistics(%lld+%lld): %ls", static_cast<long long>(tStart),
              static_cast<long long>(tDuration), refusal);
    return hr;
}

HRESULT CTRV7AudioLevelMeterCore::MeasureStatistics(LONGLONG tStart, LONGLONG tDuration, ULONG cChannels,
                                                    TRV7ChannelStatistics *pChannels, ULONGLONG *pcFrames,
                                                    LONGLONG *ptEnd, WAVEFORMATEXTENSIBLE *pFormat,
                                                    ULONG *pcbFormat, const wchar_t *&refusal) noexcept
{
    std::shared_lock<CFormatLock> lock(m_FormatLock);
    if (!m_bInputTypeSet) {
        refusal = L"no data: the input was never connected";
        return NoStatistics(pcFrames, ptEnd);
    }
    if (!m_Layout.Measurable()) {
        refusal = L"not measurable: the connection's format is not PCM or IEEE float the meter reads";
        return TRV7_E_NOT_MEASURABLE;
    }
    if (cChannels < m_Layout.Channels()) {
        refusal = L"the caller's array is shorter than the format's channels";
        return E_NOT_SUFFICIENT_BUFFER;
    }

    const unsigned channels = m_Layout.Channels();
    const CAnswerCopy<TRV7ChannelFigures> copy(channels);
    TRV7ChannelFigures *const figures = copy.Figures();
    if (!figures) {
        refusal = L"no data: no room for the figures of so many channels";
        return NoStatistics(pcFrames, ptEnd);
    }
    const uint32_t blockAlign = m_Layout.BlockAlign();
    const wchar_t *noData = nullptr;
    uint64_t frames = 0;
    int64_t end = 0;
    m_History.Read([&](const CHistorySnapshot &history, CHistoryBounce &bounce) {
        noData = nullptr;
        if (!history.HasHistory()) {
            noData = L"no data: no sample captured yet";
            return;
        }
        const TRV7HistoryGeometry geometry{history.HistoryEnd(), history.HistorySpan(),
                                           history.HistoryBytes()};
        const CFrameWindow window = CFrameWindow::Map(geometry, blockAlign, tStart, tDuration);
        if (!window.Inside()) {
            noData = L"no data: the window does not lie inside the history";
            return;
        }
        // The frames lie inside the history, which is in memory: its sizes fit.
        CLevelStatistics statistics(m_Layout, figures);
        if (!history.ForEachRun(static_cast<size_t>(window.FirstFrame()) * blockAlign,
                                static_cast<size_t>(window.Frames()), blockAlign, bounce,
                                [&](const uint8_t *run, size_t count) { statistics.Add(run, count); })) {
            noData = L"no data: no room for the frames across the history's places";
            return;
        }
        statistics.Finish();
        frames = statistics.Frames();
        end = history.HistoryEnd();
    });
    if (noData) {
        refusal = noData;
        return NoStatistics(pcFrames, ptEnd);
    }
    copy.CopyTo(reinterpret_cast<TRV7ChannelFigures *>(pChannels));
    *pcFrames = frames;
    *ptEnd = end;
    std::memcpy(pFormat, m_FullFormat, sizeof m_FullFormat);
    *pcbFormat = m_cbFullFormat;
    return S_OK;
}

void CTRV7AudioLevelMeterCore::TakeFullFormat(SampleEncoding declared, const BYTE *formatBlock,
                                              ULONG cbFormat) noexcept
{
    std::memset(m_FullFormat, 0, sizeof m_FullFormat);
    const size_t taken = formatBlock ? std::min<size_t>(cbFormat, sizeof m_FullFormat) : 0;
    if (taken != 0)
        std::memcpy(m_FullFormat, formatBlock, taken);
    // The format's own size, 18 + cbSize, as far as the block and the room
    // go: a 16-byte PCMWAVEFORMAT, which has no cbSize, is 16 bytes.
    WORD cbSize = 0;
    std::memcpy(&cbSize, m_FullFormat + offsetof(WAVEFORMATEX, cbSize), sizeof cbSize);
    const size_t stated = sizeof(WAVEFORMATEX) + cbSize;
    m_cbFullFormat = static_cast<ULONG>(std::min({stated, taken, sizeof m_FullFormat}));
    m_Layout = CSampleLayout::FromWaveFormat(declared, formatBlock, formatBlock ? cbFormat : 0);
    m_bInputTypeSet = true;
}

void CTRV7AudioLevelMeterCore::SetInputFormat(SampleEncoding declared, const BYTE *formatBlock,
                                              ULONG cbFormat) noexcept
{
    std::unique_lock<CFormatLock> lock(m_FormatLock);
    const bool pcm = declared == SampleEncoding::Integer && formatBlock && cbFormat != 0;
    TakeFullFormat(declared, formatBlock, cbFormat);
    // From here on every answer reads the history in this format, PCM or not.
    m_History.ChangeLayout(m_Layout);
    m_bLevelsFormat = pcm;
    if (!pcm)
        return;
    m_Format = TRV7WaveFormat{};
    std::memcpy(&m_Format, formatBlock, std::min<size_t>(cbFormat, sizeof m_Format));
}
