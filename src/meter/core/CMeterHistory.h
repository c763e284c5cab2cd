// The level meter's sample history: capture, and the mapping of a window of
// stream time onto the kept bytes, whose frames the level kernel measures.
// Platform-neutral on purpose: no Windows header, so that it builds natively
// under sanitizers and fuzzers. The caller provides the locking.
#pragma once

#include "meter/core/TRV7CaptureLayout.h"
#include "meter/core/TRV7WaveFormat.h"

#include <cstddef>
#include <cstdint>
#include <memory>

enum class LevelResult
{
    Measured,    // levels, format and end time written
    NoData,      // only the end time written, as 0
    NullPointer  // nothing written
};

enum class WindowFit
{
    Outside,  // does not begin strictly inside the history
    Overrun,  // begins inside but reaches or passes the history's end
    Inside
};

// Byte window of a query inside the history, before frame alignment.
struct TRV7ByteWindow
{
    WindowFit fit;
    int64_t offset;  // first byte the window stands for
    int64_t bytes;   // 0 for a window shorter than one byte or a negative duration
};

class CMeterHistory
{
public:
    static constexpr unsigned kDepth = 8;

    CMeterHistory() noexcept = default;
    CMeterHistory(const CMeterHistory &) = delete;
    CMeterHistory &operator=(const CMeterHistory &) = delete;

    // Size of the store the first capture allocates: the history and nothing
    // more, whatever the format states. Computed wide so that it cannot wrap.
    static uint64_t StoreBytes(uint32_t length) noexcept;

    // The byte that reads as silence in samples of this depth: 8-bit PCM is
    // unsigned, every other depth signed.
    static uint8_t SilenceFor(uint16_t bitsPerSample) noexcept;

    // Adds one sample of audio in `layout`. The first one fixes the geometry
    // and fills the history with the layout's silence; a first sample whose
    // store cannot be had, or whose span does not fit, is left uncaptured and
    // the next sample tries again. A sample shorter than the chunk ends it,
    // so that its bytes end at its stop time; silence fills the chunk's front.
    void CaptureSample(int64_t start, int64_t stop, uint32_t length, const uint8_t *data,
                       const TRV7CaptureLayout &layout) noexcept;

    // The bytes are from now on read as `layout`. Bytes captured in a layout
    // that reads differently become its silence; the geometry and the end
    // time stay.
    void ChangeLayout(const TRV7CaptureLayout &layout) noexcept;

    // The window position checks and the byte mapping, with exact arithmetic.
    TRV7ByteWindow MapWindow(int64_t tStart, int64_t tDuration) const noexcept;

    // pLevels receives format.nChannels values.
    LevelResult ComputeLevels(const TRV7WaveFormat &format, int64_t tStart, int64_t tDuration,
                              int64_t *ptEnd, TRV7WaveFormat *pFormatOut,
                              int32_t *pLevels) const noexcept;

    void Free() noexcept { m_pHistory.reset(); }

    int64_t HistoryEnd() const noexcept { return m_tHistoryEnd; }
    int64_t HistorySpan() const noexcept { return m_tHistorySpan; }
    int64_t HistoryBytes() const noexcept { return m_cbHistory; }
    uint32_t ChunkBytes() const noexcept { return m_cbChunk; }
    const uint8_t *Data() const noexcept { return m_pHistory.get(); }
    const TRV7CaptureLayout &Layout() const noexcept { return m_Layout; }

private:
    bool Create(int64_t start, int64_t stop, uint32_t length, uint8_t silence) noexcept;
    void ComputeInto(const TRV7WaveFormat &format, const TRV7ByteWindow &window,
                     int32_t *pLevels) const noexcept;

    int64_t m_tHistoryEnd = 0;
    int64_t m_tHistorySpan = 0;
    int64_t m_cbHistory = 0;
    std::unique_ptr<uint8_t[]> m_pHistory;
    uint32_t m_cbChunk = 0;
    TRV7CaptureLayout m_Layout;  // how the stored bytes read
};
