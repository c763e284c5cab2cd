// The level meter's sample history: capture, and the mapping of a window of
// stream time onto the kept bytes, whose frames the level kernel measures.
// Platform-neutral on purpose: no Windows header, so that it builds natively
// under sanitizers and fuzzers. The caller provides the locking, for queries
// too: they share the history's one bounce frame.
//
// The history is the last eight chunks, oldest first: position p of the
// history stands for the time begin + p * span / bytes. The store keeps them
// as a ring of eight chunk places, so that a capture writes one chunk and
// moves nothing: position p lies at store place (oldest + p) mod bytes,
// where `oldest` is the place of the oldest chunk. A query reads across the
// ring's wrap in place; the one frame that may lie across it (a chunk need
// not be a whole number of frames) is read from a copy in the bounce frame.
#pragma once

#include "meter/core/CSampleLayout.h"
#include "meter/core/LevelKernel.h"
#include "meter/core/TRV7WaveFormat.h"
#include "platform/ipp/ByteOps.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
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
    // The most runs a window's frames make: before the wrap, across it, after it.
    static constexpr size_t kMaxRuns = 3;
    // The largest frame a wave format can describe; the bounce frame is as
    // long, or as long as the history when that is shorter.
    static constexpr size_t kBounceBytes = 0xFFFF;

    CMeterHistory() noexcept = default;
    CMeterHistory(const CMeterHistory &) = delete;
    CMeterHistory &operator=(const CMeterHistory &) = delete;

    // Size of the store the first capture allocates: the history and nothing
    // more, whatever the format states. Computed wide so that it cannot wrap.
    static uint64_t StoreBytes(uint32_t length) noexcept;

    // Adds one sample of audio in the history's layout (ChangeLayout). The
    // first one fixes the geometry and fills the history with the layout's
    // silence; a first sample whose store cannot be had, or whose span does
    // not fit, is left uncaptured and the next sample tries again. A sample
    // shorter than the chunk ends it, so that its bytes end at its stop time;
    // silence fills the chunk's front. Inline, as every media sample passes
    // here: all but a stream's first only write their chunk.
    void CaptureSample(int64_t start, int64_t stop, uint32_t length, const uint8_t *data) noexcept
    {
        if (length == 0 || !data)
            return;
        if (!m_pHistory && !Create(start, stop, length, m_Layout.Silence()))
            return;
        // The newest chunk takes the oldest one's place, and the ring's start
        // moves on past it; nothing else moves.
        const size_t chunk = m_cbChunk;
        uint8_t *const newest = m_pHistory.get() + m_cbOldest;
        // A shorter sample supplies the end of its chunk, the audio just
        // before its stop time; the front of the chunk, which it does not
        // cover, is silence.
        const size_t taken = length < chunk ? length : chunk;
        if (taken < chunk)
            std::memset(newest, m_Layout.Silence(), chunk - taken);
        // The byte primitives' copy: once the processor's best variant is
        // chosen it is quicker than the runtime library's on chunks of a few
        // kilobytes.
        trv7ipp::Copy(newest + chunk - taken, data, taken);
        m_cbOldest += chunk;
        if (m_cbOldest == static_cast<size_t>(m_cbHistory))
            m_cbOldest = 0;
        m_tHistoryEnd = stop;
    }

    // The bytes are from now on read as `layout`. Bytes captured in a layout
    // that reads differently become its silence; the geometry and the end
    // time stay.
    void ChangeLayout(const CSampleLayout &layout) noexcept;

    // The window position checks and the byte mapping, with exact arithmetic.
    TRV7ByteWindow MapWindow(int64_t tStart, int64_t tDuration) const noexcept;

    // pLevels receives format.nChannels values, measured by the level kernel
    // of the history's layout: `format` is the one the layout was made of.
    LevelResult ComputeLevels(const TRV7WaveFormat &format, int64_t tStart, int64_t tDuration,
                              int64_t *ptEnd, TRV7WaveFormat *pFormatOut,
                              int32_t *pLevels) noexcept;

    // The frames a window of MapWindow (Inside, with frames of blockAlign
    // bytes) visits, as at most kMaxRuns runs for a kernel; the run across
    // the wrap points into the bounce frame, valid until the next call.
    size_t WindowRuns(const TRV7ByteWindow &window, size_t blockAlign,
                      TRV7FrameRun *runs) noexcept;
    // The same for `frames` whole frames from history position `first` on,
    // and tailBytes bytes of a frame cut off after them, all inside the
    // history.
    size_t FrameRuns(size_t first, size_t frames, size_t tailBytes, size_t blockAlign,
                     TRV7FrameRun *runs) noexcept;

    // Hands `frames` whole frames from history position `first` on to
    // add(first byte, frames), run by run and in order: the way in for an
    // accumulating kernel such as the statistics'.
    template <class Add>
    void ForEachRun(size_t first, size_t frames, size_t blockAlign, Add &&add) noexcept
    {
        TRV7FrameRun runs[kMaxRuns];
        const size_t count = FrameRuns(first, frames, 0, blockAlign, runs);
        for (size_t r = 0; r < count; ++r)
            add(runs[r].first, runs[r].frames);
    }

    void Free() noexcept
    {
        m_pHistory.reset();
        m_pBounce.reset();
    }

    bool HasHistory() const noexcept { return m_pHistory != nullptr; }
    int64_t HistoryEnd() const noexcept { return m_tHistoryEnd; }
    int64_t HistorySpan() const noexcept { return m_tHistorySpan; }
    int64_t HistoryBytes() const noexcept { return m_cbHistory; }

private:
    bool Create(int64_t start, int64_t stop, uint32_t length, uint8_t silence) noexcept;
    const uint8_t *Place(size_t position) const noexcept;
    void CopyOut(size_t position, size_t bytes, uint8_t *out) const noexcept;

    int64_t m_tHistoryEnd = 0;
    int64_t m_tHistorySpan = 0;
    int64_t m_cbHistory = 0;
    std::unique_ptr<uint8_t[]> m_pHistory;
    uint32_t m_cbChunk = 0;
    size_t m_cbOldest = 0;  // store place of the history's position 0
    std::unique_ptr<uint8_t[]> m_pBounce;
    CSampleLayout m_Layout;  // how the stored bytes read
};
