#include "meterhost/CRecentLevels.h"

#include "meterhost/LevelScale.h"

namespace {

constexpr uint64_t kRmsMs = 300, kPeakMs = 1000, kClipMs = 2000;

} // namespace

void CRecentLevels::Add(const LevelReading &reading)
{
    m_readings.push_back(reading);
    const uint64_t end = reading.firstFrame + reading.frames;
    const uint64_t keep = uint64_t{m_rate} * kClipMs / 1000;
    while (!m_readings.empty() && m_readings.front().firstFrame + m_readings.front().frames + keep < end)
        m_readings.pop_front();
}

void CRecentLevels::TakeHeard(std::deque<LevelReading> &pending, int64_t clock)
{
    while (!pending.empty()) {
        const LevelReading &next = pending.front();
        if (clock > 0 && FrameTime(next.firstFrame + next.frames, m_rate) > clock)
            break;
        Add(next);
        pending.pop_front();
    }
}

int64_t CRecentLevels::EndTime() const
{
    if (m_readings.empty())
        return 0;
    return FrameTime(m_readings.back().firstFrame + m_readings.back().frames, m_rate);
}

CLevelTotals CRecentLevels::Over(uint64_t frames) const
{
    CLevelTotals totals;
    if (m_readings.empty())
        return totals;
    const uint64_t end = m_readings.back().firstFrame + m_readings.back().frames;
    // The latest reading always counts, however long ago it began.
    for (auto it = m_readings.rbegin(); it != m_readings.rend(); ++it) {
        if (it != m_readings.rbegin() && it->firstFrame + it->frames + frames <= end)
            break;
        totals.Add(*it);
    }
    return totals;
}

std::vector<ChannelView> CRecentLevels::Views() const
{
    const CLevelTotals rms = Over(uint64_t{m_rate} * kRmsMs / 1000);
    const CLevelTotals peak = Over(uint64_t{m_rate} * kPeakMs / 1000);
    const CLevelTotals clip = Over(uint64_t{m_rate} * kClipMs / 1000);
    std::vector<ChannelView> views(rms.Channels());
    for (size_t ch = 0; ch < views.size(); ++ch)
        views[ch] = ChannelView{ToDbfs(rms.Rms(ch)), ToDbfs(peak.Peak(ch)), clip.Clipped(ch) > 0};
    return views;
}
