#include "meterhost/CLevelReader.h"

#include <utility>

namespace {

constexpr int kAttempts = 8;

} // namespace

CLevelReader::CLevelReader(Microsoft::WRL::ComPtr<ITRV7AudioLevelMeter> meter)
    : m_meter(std::move(meter)), m_levels(65535)
{
}

HRESULT CLevelReader::Query(LONGLONG start, LONGLONG duration, LONGLONG &end)
{
    end = 0;
    return m_meter->GetLevels(start, duration, &end, &m_format, m_levels.data());
}

HRESULT CLevelReader::FindEnd(LONGLONG positionHint, LONGLONG durationHint, LONGLONG &end)
{
    const LONGLONG candidates[] = {m_lastEnd - 1, positionHint, durationHint - 1, 1};
    for (LONGLONG t : candidates) {
        if (t <= 0)
            continue;
        const HRESULT hr = Query(t, 0, end);
        if (FAILED(hr))
            return hr;
        if (end != 0) {
            m_lastEnd = end;
            return S_OK;
        }
    }
    end = 0;
    return S_OK;
}

HRESULT CLevelReader::Read(LONGLONG positionHint, LONGLONG durationHint,
                           std::optional<LevelReading> &reading)
{
    reading.reset();
    LONGLONG end = 0;
    HRESULT hr = FindEnd(positionHint, durationHint, end);
    for (int attempt = 0; SUCCEEDED(hr) && end != 0 && attempt < kAttempts; ++attempt) {
        const auto window = m_window.Plan(end);
        if (!window)
            return S_OK;
        LONGLONG reported = 0;
        hr = Query(window->start, window->duration, reported);
        if (FAILED(hr))
            return hr;
        if (reported != 0) {
            m_lastEnd = reported;
            reading = LevelReading{window->start, window->duration, reported, m_format,
                                   std::vector<LONG>(m_levels.begin(), m_levels.begin() + m_format.nChannels)};
            return S_OK;
        }
        // Either the history moved on since the probe, or it reaches back
        // less far than the window: only the second needs a shorter window.
        const LONGLONG previous = end;
        hr = FindEnd(positionHint, durationHint, end);
        if (SUCCEEDED(hr) && end == previous && !m_window.Shrink())
            return S_OK;
    }
    return SUCCEEDED(hr) ? S_OK : hr;
}
