#pragma once

#include "TRV7AudioLevelMeter.h"
#include "meterhost/CQueryWindow.h"

#include <wrl/client.h>

#include <optional>
#include <vector>

struct LevelReading
{
    LONGLONG start = 0;    // the window asked for
    LONGLONG duration = 0;
    LONGLONG end = 0;      // the history's end time the meter reported
    WAVEFORMATEX format = {};
    std::vector<LONG> levels; // one per channel of format
};

// Asks the meter for the levels of the latest 50 ms it holds.
//
// The meter answers only windows strictly inside its history and reports
// "no data" (end time 0) otherwise, without saying on which side a window
// missed. So a reading first probes with an empty window at a time that is
// likely inside (just before the last end time seen, which the history can
// only have passed; the graph's position; the end of the stream), learns the
// end time from it, and then asks for the window before that end.
class CLevelReader
{
public:
    explicit CLevelReader(Microsoft::WRL::ComPtr<ITRV7AudioLevelMeter> meter);

    // A failure code only when the meter fails; reading stays empty when the
    // meter holds no data for the window yet. Hints of 0 are unknown.
    HRESULT Read(LONGLONG positionHint, LONGLONG durationHint, std::optional<LevelReading> &reading);

private:
    // 0 when no probe time lies inside the history.
    HRESULT FindEnd(LONGLONG positionHint, LONGLONG durationHint, LONGLONG &end);
    HRESULT Query(LONGLONG start, LONGLONG duration, LONGLONG &end);

    Microsoft::WRL::ComPtr<ITRV7AudioLevelMeter> m_meter;
    CQueryWindow m_window;
    LONGLONG m_lastEnd = 0;
    WAVEFORMATEX m_format = {};
    // Room for the largest channel count a format can state.
    std::vector<LONG> m_levels;
};
