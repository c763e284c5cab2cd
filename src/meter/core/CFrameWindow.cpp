#include "meter/core/CFrameWindow.h"

#include "meter/core/LevelKernel.h"

#include <algorithm>

namespace {

// The first frame whose time is at or after begin + offset, for 0 <= offset
// <= span: frame k has k * blockAlign * span >= offset * cbBytes, and
// ceil(ceil(x / span) / blockAlign) = ceil(x / (span * blockAlign)).
uint64_t FirstFrameFrom(uint64_t offset, uint64_t span, uint64_t cbBytes, uint64_t blockAlign) noexcept
{
    const uint64_t bytes = MulDivCeil(offset, cbBytes, span);
    return bytes / blockAlign + (bytes % blockAlign != 0);
}

} // namespace

CFrameWindow CFrameWindow::Map(const TRV7HistoryGeometry &history, uint32_t blockAlign,
                               int64_t tStart, int64_t tDuration) noexcept
{
    CFrameWindow window;
    if (history.span < 0 || history.cbBytes <= 0 || blockAlign == 0 || tDuration < 0 ||
        tStart > history.end)
        return window;
    // Measured from the end: begin = end - span may lie below the 64-bit
    // range (a stream stamped from its bottom), tStart - begin never leaves
    // [0, span].
    const uint64_t span = static_cast<uint64_t>(history.span);
    const uint64_t toEnd = static_cast<uint64_t>(history.end) - static_cast<uint64_t>(tStart);
    if (toEnd > span || static_cast<uint64_t>(tDuration) > toEnd)
        return window;
    window.m_bInside = true;
    // A history of no span stands for its end time alone: [end, end) lies
    // inside and holds no frame.
    if (span == 0)
        return window;

    const uint64_t fromBegin = span - toEnd;
    const uint64_t cbBytes = static_cast<uint64_t>(history.cbBytes);
    const uint64_t frames = cbBytes / blockAlign;
    const uint64_t first = std::min(FirstFrameFrom(fromBegin, span, cbBytes, blockAlign), frames);
    const uint64_t stop = std::min(
        FirstFrameFrom(fromBegin + static_cast<uint64_t>(tDuration), span, cbBytes, blockAlign), frames);
    window.m_iFirst = first;
    window.m_cFrames = stop - first;
    return window;
}
