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
    int64_t begin;
    if (history.span <= 0 || history.cbBytes <= 0 || blockAlign == 0 || tDuration < 0 ||
        __builtin_sub_overflow(history.end, history.span, &begin) || tStart < begin ||
        tStart > history.end)
        return window;
    // Both are at most span, as tStart lies in [begin, end].
    const uint64_t fromBegin = static_cast<uint64_t>(tStart) - static_cast<uint64_t>(begin);
    const uint64_t toEnd = static_cast<uint64_t>(history.end) - static_cast<uint64_t>(tStart);
    if (static_cast<uint64_t>(tDuration) > toEnd)
        return window;

    const uint64_t span = static_cast<uint64_t>(history.span);
    const uint64_t cbBytes = static_cast<uint64_t>(history.cbBytes);
    const uint64_t frames = cbBytes / blockAlign;
    const uint64_t first = std::min(FirstFrameFrom(fromBegin, span, cbBytes, blockAlign), frames);
    const uint64_t stop = std::min(
        FirstFrameFrom(fromBegin + static_cast<uint64_t>(tDuration), span, cbBytes, blockAlign), frames);
    window.m_bInside = true;
    window.m_iFirst = first;
    window.m_cFrames = stop - first;
    return window;
}
