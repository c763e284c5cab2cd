#pragma once

#include "TRV7AudioLevelMeter.h"

#include <windows.h>

#include <string>
#include <vector>

class CJsonWriter;

// The whole stream's loudness as the meter answers it once the graph has
// stopped (a stopped meter keeps its figures until it streams again):
// integrated loudness, loudness range, the highest momentary and short-term
// loudness, and each channel's true and sample peak. The meter's floor
// (-200) reads as silence: "-inf" in the text, null in the JSON.
class CLoudnessSummary
{
public:
    // Asks the meter for `channels` channels. False, with the answer in
    // Result(), for anything but figures (S_FALSE: no whole 100 ms step).
    bool Read(ITRV7AudioLoudness *loudness, unsigned channels);
    HRESULT Result() const { return m_hr; }
    bool Measured() const { return m_hr == S_OK; }
    // The integrated loudness; NaN without figures.
    double Integrated() const;

    // "loudness: integrated -23.0 LUFS, range 0.0 LU, ..." and a line per
    // channel, as the level summary prints its own.
    std::vector<std::wstring> Lines() const;
    // The "loudness" member's value: an object, or null without figures.
    void WriteJson(CJsonWriter &json) const;

    // A loudness (one decimal) or a peak (two), "-inf" at the floor.
    static std::wstring FormatFigure(double value, int decimals);

private:
    HRESULT m_hr = E_UNEXPECTED;
    TRV7Loudness m_figures{};
    std::vector<TRV7ChannelPeaks> m_peaks;
};
