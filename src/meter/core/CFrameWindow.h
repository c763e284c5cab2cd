// The whole frames of the history that a window of stream time holds, by
// the history's own time-to-byte relation. Platform-neutral.
#pragma once

#include <cstdint>

struct TRV7HistoryGeometry
{
    int64_t end;      // stream time at which the history ends
    int64_t span;     // stream time the whole history stands for
    int64_t cbBytes;  // the history's length in bytes
};

class CFrameWindow
{
public:
    // Byte position p stands for begin + p * span / cbBytes, begin = end -
    // span; frame k (bytes k * blockAlign up to (k + 1) * blockAlign, all of
    // them inside the history) stands for the time of its first byte. The
    // window [tStart, tStart + tDuration) is inside when begin <= tStart and
    // tStart + tDuration <= end; it then holds the frames whose time t has
    // tStart <= t < tStart + tDuration. The arithmetic is exact for every
    // 64-bit input, begin included where it lies below INT64_MIN. A history
    // of span 0 has only the empty window [end, end) inside; one of a
    // negative span has none.
    static CFrameWindow Map(const TRV7HistoryGeometry &history, uint32_t blockAlign,
                            int64_t tStart, int64_t tDuration) noexcept;

    bool Inside() const noexcept { return m_bInside; }
    uint64_t FirstFrame() const noexcept { return m_iFirst; }
    uint64_t Frames() const noexcept { return m_cFrames; }

private:
    bool m_bInside = false;
    uint64_t m_iFirst = 0;
    uint64_t m_cFrames = 0;
};
