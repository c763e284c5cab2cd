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
    // A frame across the wrap is no longer than a frame, nor than the history.
    const size_t bounceBytes = std::min<size_t>(kBounceBytes, static_cast<size_t>(storeBytes));
    std::unique_ptr<uint8_t[]> bounce(new (std::nothrow) uint8_t[bounceBytes]);
    if (!store || !bounce)
        return false;
    std::memset(store.get(), silence, static_cast<size_t>(storeBytes));

    m_tHistorySpan = span;
    m_cbHistory = static_cast<int64_t>(storeBytes);
    m_pHistory = std::move(store);
    m_pBounce = std::move(bounce);
    m_cbChunk = length;
    m_cbOldest = 0;
    return true;
}

void CMeterHistory::ChangeLayout(const CSampleLayout &layout) noexcept
{
    if (m_pHistory && !layout.ReadsLike(m_Layout))
        std::memset(m_pHistory.get(), layout.Silence(), static_cast<size_t>(m_cbHistory));
    m_Layout = layout;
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

size_t CMeterHistory::WindowRuns(const TRV7ByteWindow &window, size_t blockAlign,
                                 TRV7FrameRun *runs) noexcept
{
    const size_t windowBytes = static_cast<size_t>(window.bytes);
    const size_t historyBytes = static_cast<size_t>(m_cbHistory);
    const size_t offset = static_cast<size_t>(window.offset);
    const size_t aligned = offset - offset % blockAlign;
    // The window keeps its length from the aligned offset on, so it visits
    // its length in frames, rounded up; a last frame that the history's end
    // cuts off is read as far as it goes.
    const size_t visited = windowBytes / blockAlign + (windowBytes % blockAlign != 0);
    const size_t whole = (historyBytes - aligned) / blockAlign;
    const size_t tailBytes = visited > whole ? historyBytes - aligned - whole * blockAlign : 0;
    return FrameRuns(aligned, std::min(visited, whole), tailBytes, blockAlign, runs);
}

size_t CMeterHistory::FrameRuns(size_t first, size_t frames, size_t tailBytes, size_t blockAlign,
                                TRV7FrameRun *runs) noexcept
{
    // Position `wrap` of the history is the store's first byte again.
    const size_t wrap = static_cast<size_t>(m_cbHistory) - m_cbOldest;
    size_t at = first, count = 0;
    if (at < wrap) {
        const size_t before = std::min(frames, (wrap - at) / blockAlign);
        if (before != 0) {
            runs[count++] = TRV7FrameRun{Place(at), before, 0};
            at += before * blockAlign;
            frames -= before;
        }
        // The next frame, whole or cut off by the history's end, may lie
        // across the wrap: it is read from a copy.
        const size_t next = frames != 0 ? blockAlign : tailBytes;
        if (at < wrap && at + next > wrap) {
            CopyOut(at, next, m_pBounce.get());
            runs[count++] = TRV7FrameRun{m_pBounce.get(), frames != 0 ? 1u : 0u,
                                         frames != 0 ? 0 : tailBytes};
            at += next;
            if (frames != 0)
                --frames;
            else
                tailBytes = 0;
        }
    }
    if (frames != 0 || tailBytes != 0)
        runs[count++] = TRV7FrameRun{Place(at), frames, tailBytes};
    return count;
}

const uint8_t *CMeterHistory::Place(size_t position) const noexcept
{
    const size_t wrap = static_cast<size_t>(m_cbHistory) - m_cbOldest;
    return m_pHistory.get() + (position < wrap ? m_cbOldest + position : position - wrap);
}

void CMeterHistory::CopyOut(size_t position, size_t bytes, uint8_t *out) const noexcept
{
    const size_t wrap = static_cast<size_t>(m_cbHistory) - m_cbOldest;
    size_t head = 0;
    if (position < wrap) {
        head = std::min(bytes, wrap - position);
        std::memcpy(out, m_pHistory.get() + m_cbOldest + position, head);
        position = wrap;
    }
    std::memcpy(out + head, m_pHistory.get() + (position - wrap), bytes - head);
}

LevelResult CMeterHistory::ComputeLevels(const TRV7WaveFormat &format, int64_t tStart,
                                         int64_t tDuration, int64_t *ptEnd,
                                         TRV7WaveFormat *pFormatOut, int32_t *pLevels) noexcept
{
    const TRV7ByteWindow window = MapWindow(tStart, tDuration);
    if (window.fit == WindowFit::Outside)
        return NoData(ptEnd);
    if (!ptEnd || !pFormatOut || !pLevels)
        return LevelResult::NullPointer;
    // Bytes are never read as another format than the one they were captured in.
    if (window.fit == WindowFit::Overrun || !HasFrames(format) || !m_Layout.FramesOf(format))
        return NoData(ptEnd);

    TRV7FrameRun runs[kMaxRuns];
    const size_t count = WindowRuns(window, format.nBlockAlign, runs);
    m_Layout.LevelKernel()(runs, count, format.nBlockAlign, format.nChannels,
                           static_cast<uint64_t>(window.bytes), pLevels);
    std::memcpy(pFormatOut, &format, sizeof format);
    *ptEnd = m_tHistoryEnd;
    return LevelResult::Measured;
}
