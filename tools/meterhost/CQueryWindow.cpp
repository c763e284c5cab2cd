#include "meterhost/CQueryWindow.h"

#include <algorithm>

std::optional<CQueryWindow::Window> CQueryWindow::Plan(int64_t end) const
{
    if (end <= kMargin)
        return std::nullopt;
    const int64_t stop = end - kMargin;
    const int64_t start = std::max<int64_t>(end - m_lookback, 1);
    if (stop <= start)
        return std::nullopt;
    return Window{start, stop - start};
}

bool CQueryWindow::Shrink()
{
    if (m_lookback <= kMinLookback)
        return false;
    m_lookback = std::max(m_lookback / 2, kMinLookback);
    return true;
}
