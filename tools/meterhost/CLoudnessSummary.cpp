#include "meterhost/CLoudnessSummary.h"

#include "common/CJsonWriter.h"

#include <cmath>
#include <cwchar>
#include <limits>

namespace {

// Every quiet figure the meter gives stops here.
constexpr double kFloor = -200.0;

} // namespace

bool CLoudnessSummary::Read(ITRV7AudioLoudness *loudness, unsigned channels)
{
    m_peaks.assign(channels, TRV7ChannelPeaks{});
    LONGLONG end = 0;
    m_hr = loudness->GetProgramLoudness(channels, &m_figures, m_peaks.data(), &end);
    return Measured();
}

double CLoudnessSummary::Integrated() const
{
    return Measured() ? m_figures.integrated : std::numeric_limits<double>::quiet_NaN();
}

std::wstring CLoudnessSummary::FormatFigure(double value, int decimals)
{
    if (std::isnan(value))
        return L"nan";
    if (value <= kFloor)
        return L"-inf";
    wchar_t text[32];
    std::swprintf(text, 32, L"%.*f", decimals, value);
    // Never "-0.0": a figure that rounds to 0 shows as 0.
    const bool negativeZero = text[0] == L'-' && std::wcsspn(text + 1, L"0.") == std::wcslen(text + 1);
    return negativeZero ? std::wstring(text + 1) : std::wstring(text);
}

std::vector<std::wstring> CLoudnessSummary::Lines() const
{
    if (!Measured())
        return {L"loudness: not measured (" +
                std::wstring(m_hr == S_FALSE ? L"no whole 100 ms step of audio" : L"the meter gave no figures") + L")"};
    std::vector<std::wstring> lines;
    lines.push_back(L"loudness: integrated " + FormatFigure(m_figures.integrated, 1) + L" LUFS, range " +
                    FormatFigure(m_figures.range, 1) + L" LU, momentary max " +
                    FormatFigure(m_figures.maxMomentary, 1) + L" LUFS, short-term max " +
                    FormatFigure(m_figures.maxShortTerm, 1) + L" LUFS");
    for (size_t ch = 0; ch < m_peaks.size(); ++ch)
        lines.push_back(L"  ch " + std::to_wstring(ch + 1) + L": true peak " + FormatFigure(m_peaks[ch].truePeak, 2) +
                        L" dBTP, sample peak " + FormatFigure(m_peaks[ch].samplePeak, 2) + L" dBFS");
    return lines;
}

void CLoudnessSummary::WriteJson(CJsonWriter &json) const
{
    if (!Measured()) {
        json.Null();
        return;
    }
    json.BeginObject();
    json.Key(L"integrated_lufs");
    json.Number(FormatFigure(m_figures.integrated, 1));
    json.Key(L"range_lu");
    json.Number(FormatFigure(m_figures.range, 1));
    json.Key(L"max_momentary_lufs");
    json.Number(FormatFigure(m_figures.maxMomentary, 1));
    json.Key(L"max_short_term_lufs");
    json.Number(FormatFigure(m_figures.maxShortTerm, 1));
    json.Key(L"channels");
    json.BeginArray();
    for (size_t ch = 0; ch < m_peaks.size(); ++ch) {
        json.BeginObject();
        json.Key(L"channel");
        json.Integer(ch + 1);
        json.Key(L"true_peak_dbtp");
        json.Number(FormatFigure(m_peaks[ch].truePeak, 2));
        json.Key(L"sample_peak_dbfs");
        json.Number(FormatFigure(m_peaks[ch].samplePeak, 2));
        json.EndObject();
    }
    json.EndArray();
    json.EndObject();
}
