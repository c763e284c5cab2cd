#include "meterhost/CCaptureMirror.h"

#include <algorithm>

namespace {

// floor(a / b) for b > 0, also for a negative a.
int64_t FloorDiv(int64_t a, int64_t b)
{
    const int64_t q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

} // namespace

CCaptureMirror::CCaptureMirror(uint32_t blockAlign, uint64_t maxFrames)
    : m_blockAlign(blockAlign), m_maxFrames(std::max<uint64_t>(maxFrames, 1))
{
}

// chunkStart + floor((2 position - blockAlign) * duration / (2 chunkBytes)).
bool CCaptureMirror::EdgeTime(int64_t chunkStart, uint64_t position, int64_t &time) const
{
    int64_t numerator;
    if (position > static_cast<uint64_t>(INT64_MAX / 2) || m_chunkBytes > static_cast<uint64_t>(INT64_MAX / 2) ||
        __builtin_mul_overflow(static_cast<int64_t>(2 * position) - int64_t{m_blockAlign}, m_chunkDuration,
                               &numerator))
        return false;
    const int64_t offset = FloorDiv(numerator, static_cast<int64_t>(2 * m_chunkBytes));
    return !__builtin_add_overflow(chunkStart, offset, &time);
}

CCaptureMirror::Plan CCaptureMirror::Follow(bool captured, int64_t start, int64_t stop, uint64_t length)
{
    Plan plan;
    const uint64_t frames = m_blockAlign != 0 ? length / m_blockAlign : 0;
    const uint64_t firstFrame = m_framesSeen;
    m_framesSeen += frames;
    plan.unmeasuredFrames = frames;
    if (!captured || length == 0 || frames == 0)
        return plan;
    if (m_chunkBytes == 0) {
        // The meter takes its geometry from this sample, good or bad.
        m_chunkBytes = length;
        if (__builtin_sub_overflow(stop, start, &m_chunkDuration))
            m_chunkDuration = 0;
    }
    int64_t chunkStart;
    if (m_chunkDuration <= 0 || __builtin_sub_overflow(stop, m_chunkDuration, &chunkStart))
        return plan;

    // Bytes off the frame grid would be read across two frames: not this
    // sample's audio as it was.
    const uint64_t taken = std::min<uint64_t>(length, m_chunkBytes);
    if (m_chunkBytes % m_blockAlign != 0 || taken % m_blockAlign != 0)
        return plan;
    const uint64_t kept = taken / m_blockAlign;
    const uint64_t front = m_chunkBytes - taken; // silence before a shorter sample
    for (uint64_t first = 0; first < kept;) {
        const uint64_t count = std::min(m_maxFrames, kept - first);
        int64_t from, to;
        if (!EdgeTime(chunkStart, front + first * m_blockAlign, from) ||
            !EdgeTime(chunkStart, front + (first + count) * m_blockAlign, to) || to <= from)
            break;
        plan.windows.push_back(Window{from, to - from, firstFrame + first, count});
        plan.unmeasuredFrames -= count;
        first += count;
    }
    return plan;
}
