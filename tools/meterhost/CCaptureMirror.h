#pragma once

#include <cstdint>
#include <vector>

// Follows the meter's capture rule for the samples that pass it, so that
// each sample's audio can be asked for just after the meter took it.
//
// The meter's first sample with data fixes its chunk: that many bytes and
// that much stream time. Every later sample fills one chunk, ending at the
// sample's stop time: the first chunk's bytes of a longer sample (the rest
// is not kept), or a shorter sample's bytes at the chunk's end, after
// silence. A chunk's bytes lie evenly over its time, so a frame's time
// follows from its place in the chunk. Each window asked for starts and
// ends half a frame before a frame's time, so that rounding of the times
// cannot move a frame across its edge.
class CCaptureMirror
{
public:
    struct Window
    {
        int64_t tStart;     // the query: [tStart, tStart + tDuration)
        int64_t tDuration;
        uint64_t firstFrame; // frame of the stream the window starts at
        uint64_t frames;     // frames it must answer for
    };

    struct Plan
    {
        std::vector<Window> windows;
        uint64_t unmeasuredFrames = 0; // frames of the sample the meter did not keep
    };

    // blockAlign: bytes per frame; maxFrames: the longest window wanted.
    CCaptureMirror(uint32_t blockAlign, uint64_t maxFrames);

    // One sample as the meter saw it: its times and the bytes it captured
    // (the sample's length, at most its buffer's size). Samples the meter
    // skips (no times, no bytes) are given with captured == false.
    Plan Follow(bool captured, int64_t start, int64_t stop, uint64_t length);

    uint64_t FramesSeen() const { return m_framesSeen; }

private:
    // Half a frame before the frame at byte `position` of the chunk.
    bool EdgeTime(int64_t chunkStart, uint64_t position, int64_t &time) const;

    uint32_t m_blockAlign;
    uint64_t m_maxFrames;
    uint64_t m_chunkBytes = 0;
    int64_t m_chunkDuration = 0;
    uint64_t m_framesSeen = 0;
};
