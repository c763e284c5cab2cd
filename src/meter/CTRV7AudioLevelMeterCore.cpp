#include "meter/CTRV7AudioLevelMeterCore.h"

#include "meter/core/CFrameWindow.h"
#include "meter/core/CLevelStatistics.h"
#include "platform/win32/Trace.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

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

CTRV7AudioLevelMeterCore::CTRV7AudioLevelMeterCore() noexcept
{
    // The lock, a member, exists by now: then the parameters, then the format.
    m_Param1 = ReadParam(kParam1Key);
    m_Param2 = ReadParam(kParam2Key);
    m_Format = TRV7WaveFormat{};
}

CTRV7AudioLevelMeterCore::~CTRV7AudioLevelMeterCore()
{
    LONG param1, param2;
    {
        CMeterAutoLock lock(&m_csMeter);
        param1 = m_Param1;
        param2 = m_Param2;
    }
    WriteParam(kParam1Key, param1);
    WriteParam(kParam2Key, param2);

    CMeterAutoLock lock(&m_csMeter);
    m_History.Free();
}

HRESULT CTRV7AudioLevelMeterCore::GetParams(LONG *params) noexcept
{
    CMeterAutoLock lock(&m_csMeter);
    if (!params)
        return E_POINTER;
    params[0] = m_Param1;
    params[1] = m_Param2;
    return S_OK;
}

HRESULT CTRV7AudioLevelMeterCore::SetParams(LONG param1, LONG param2) noexcept
{
    CMeterAutoLock lock(&m_csMeter);
    m_Param1 = param1;
    m_Param2 = param2;
    return S_OK;
}

HRESULT CTRV7AudioLevelMeterCore::GetLevels(LONGLONG tStart, LONGLONG tDuration, LONGLONG *ptEnd,
                                            WAVEFORMATEX *pFormat, LONG *pLevels) noexcept
{
    LevelResult result = LevelResult::NoData;
    bool levelsFormat;
    {
        CMeterAutoLock lock(&m_csMeter);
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
    CCaptureAutoLock lock(&m_csMeter);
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
    CMeterAutoLock lock(&m_csMeter);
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
    if (!m_History.HasHistory()) {
        refusal = L"no data: no sample captured yet";
        return NoStatistics(pcFrames, ptEnd);
    }
    const TRV7HistoryGeometry geometry{m_History.HistoryEnd(), m_History.HistorySpan(),
                                       m_History.HistoryBytes()};
    const uint32_t blockAlign = m_Layout.BlockAlign();
    const CFrameWindow window = CFrameWindow::Map(geometry, blockAlign, tStart, tDuration);
    if (!window.Inside()) {
        refusal = L"no data: the window does not lie inside the history";
        return NoStatistics(pcFrames, ptEnd);
    }

    // The frames lie inside the history, which is in memory: its sizes fit.
    CLevelStatistics statistics(m_Layout, reinterpret_cast<TRV7ChannelFigures *>(pChannels));
    m_History.ForEachRun(static_cast<size_t>(window.FirstFrame()) * blockAlign,
                         static_cast<size_t>(window.Frames()), blockAlign,
                         [&](const uint8_t *run, size_t frames) { statistics.Add(run, frames); });
    statistics.Finish();
    *pcFrames = statistics.Frames();
    *ptEnd = m_History.HistoryEnd();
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
    CMeterAutoLock lock(&m_csMeter);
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
