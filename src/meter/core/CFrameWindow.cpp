#include "meter/core/CFrameWindow.h"

#include <algorithm>

namespace {

struct Wide
{
    uint64_t hi, lo;
};

Wide Multiply(uint64_t a, uint64_t b) noexcept
{
    const uint64_t aLo = a & 0xFFFFFFFFu, aHi = a >> 32;
    const uint64_t bLo = b & 0xFFFFFFFFu, bHi = b >> 32;
    const uint64_t ll = aLo * bLo, lh = aLo * bHi, hl = aHi * bLo, hh = aHi * bHi;
    const uint64_t mid = (ll >> 32) + (lh & 0xFFFFFFFFu) + (hl & 0xFFFFFFFFu);
    return Wide{hh + (lh >> 32) + (hl >> 32) + (mid >> 32), (mid << 32) | (ll & 0xFFFFFFFFu)};
}

// ceil(a * b / c) for c > 0 and a <= c, so that the quotient is at most b.
uint64_t MulDivCeil(uint64_t a, uint64_t b, uint64_t c) noexcept
{
    const Wide product = Multiply(a, b);
    uint64_t quotient = 0, remainder = product.hi;  // hi < c because a <= c
    for (int bit = 63; bit >= 0; --bit) {
        const bool carry = (remainder >> 63) != 0;
        remainder = (remainder << 1) | ((product.lo >> bit) & 1u);
        quotient <<= 1;
        if (carry || remainder >= c) {
            remainder -= c;
            quotient |= 1u;
        }
    }
    return quotient + (remainder != 0);
}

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
