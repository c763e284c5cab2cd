#include "meter/core/CMeterHistory.h"

#include "meter/core/LevelKernel.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

LevelResult NoData(int64_t *ptEnd) noexcept
{
    if (ptEnd)
        *ptEnd = 0;
    return LevelResult::NoData;
}

} // namespace

uint64_t CMeterHistory::StoreBytes(uint32_t length) noexcept
{
    return uint64_t{kDepth} * length;
}

uint8_t CMeterHistory::SilenceFor(uint16_t bitsPerSample) noexcept
{
    return bitsPerSample == 8 ? 0x80 : 0x00;
}

bool CMeterHistory::Create(int64_t start, int64_t stop, uint32_t length, uint8_t silence) noexcept
{
    int64_t duration, span;
    if (__builtin_sub_overflow(stop, start, &duration) ||
        __builtin_mul_overflow(duration, int64_t{kDepth}, &span))
        return false;

    const uint64_t storeBytes = StoreBytes(length);
    if (static_cast<size_t>(storeBytes) != storeBytes)
        return false;
    std::unique_ptr<uint8_t[]> store(new (std::nothrow) uint8_t[static_cast<size_t>(storeBytes)]);
    if (!store)
        return false;
    std::memset(store.get(), silence, static_cast<size_t>(storeBytes));

    m_tHistorySpan = span;
    m_cbHistory = static_cast<int64_t>(storeBytes);
    m_pHistory = std::move(store);
    m_cbChunk = length;
    return true;
}

void CMeterHistory::ChangeLayout(const TRV7CaptureLayout &layout) noexcept
{
    if (m_pHistory && !layout.ReadsLike(m_Layout))
        std::memset(m_pHistory.get(), layout.Silence(), static_cast<size_t>(m_cbHistory));
    m_Layout = layout;
}

void CMeterHistory::CaptureSample(int64_t start, int64_t stop, uint32_t length,
                                  const uint8_t *data, const TRV7CaptureLayout &layout) noexcept
{
    if (length == 0 || !data)
        return;
    ChangeLayout(layout);
    const uint8_t silence = layout.Silence();
    if (!m_pHistory && !Create(start, stop, length, silence))
        return;

    const size_t chunk = m_cbChunk;
    const size_t history = static_cast<size_t>(m_cbHistory);
    uint8_t *const store = m_pHistory.get();
    uint8_t *const newest = store + history - chunk;
    std::memmove(store, store + chunk, history - chunk);
    // A shorter sample supplies the end of its chunk, the audio just before
    // its stop time; the front of the chunk, which it does not cover, is silence.
    const size_t taken = std::min<size_t>(length, chunk);
    std::memset(newest, silence, chunk - taken);
    std::memcpy(newest + chunk - taken, data, taken);
    m_tHistoryEnd = stop;
}

TRV7ByteWindow CMeterHistory::MapWindow(int64_t tStart, int64_t tDuration) const noexcept
{
    TRV7ByteWindow window{WindowFit::Outside, 0, 0};
    if (!m_pHistory || tStart == 0 || tStart >= m_tHistoryEnd || m_tHistorySpan <= 0)
        return window;
    // Measured from the end, tStart - begin needs no value beyond 64 bits.
    const uint64_t span = static_cast<uint64_t>(m_tHistorySpan);
    const uint64_t fromEnd = static_cast<uint64_t>(m_tHistoryEnd) - static_cast<uint64_t>(tStart);
    if (fromEnd >= span)
        return window;

    const uint64_t historyBytes = static_cast<uint64_t>(m_cbHistory);
    const uint64_t offset = MulDivFloor(span - fromEnd, historyBytes, span);
    window.offset = static_cast<int64_t>(offset);
    window.fit = WindowFit::Inside;
    if (tDuration > 0) {
        const uint64_t bytes = MulDivFloor(historyBytes, static_cast<uint64_t>(tDuration), span);
        if (bytes >= historyBytes - offset)
            window.fit = WindowFit::Overrun;
        else
            window.bytes = static_cast<int64_t>(bytes);
    }
    return window;
}

void CMeterHistory::ComputeInto(const TRV7WaveFormat &format, const TRV7ByteWindow &window,
                                int32_t *pLevels) const noexcept
{
    const size_t windowBytes = static_cast<size_t>(window.bytes);
    const size_t blockAlign = format.nBlockAlign;
    const size_t historyBytes = static_cast<size_t>(m_cbHistory);
    const size_t offset = static_cast<size_t>(window.offset);
    const size_t aligned = offset - offset % blockAlign;
    // The window keeps its length from the aligned offset on, so it visits
    // its length in frames, rounded up.
    const size_t visited = windowBytes / blockAlign + (windowBytes % blockAlign != 0);
    const size_t whole = (historyBytes - aligned) / blockAlign;

    TRV7FrameRun run{};
    run.first = m_pHistory.get() + aligned;
    run.frames = std::min(visited, whole);
    run.tailBytes = visited > whole ? historyBytes - aligned - whole * blockAlign : 0;
    MeasureLevels(format, &run, 1, windowBytes, pLevels);
}

LevelResult CMeterHistory::ComputeLevels(const TRV7WaveFormat &format, int64_t tStart,
                                         int64_t tDuration, int64_t *ptEnd,
                                         TRV7WaveFormat *pFormatOut,
                                         int32_t *pLevels) const noexcept
{
    const TRV7ByteWindow window = MapWindow(tStart, tDuration);
    if (window.fit == WindowFit::Outside)
        return NoData(ptEnd);
    if (!ptEnd || !pFormatOut || !pLevels)
        return LevelResult::NullPointer;
    if (window.fit == WindowFit::Overrun || !HasFrames(format))
        return NoData(ptEnd);

    ComputeInto(format, window, pLevels);
    std::memcpy(pFormatOut, &format, sizeof format);
    *ptEnd = m_tHistoryEnd;
    return LevelResult::Measured;
}
