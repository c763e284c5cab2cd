#include "meterhost/CCsvWriter.h"

#include "common/TextOutput.h"
#include "meterhost/CLoudnessSummary.h"
#include "meterhost/LevelScale.h"

#include <algorithm>
#include <cmath>

namespace {

// Empty where the meter had no figure yet.
std::wstring LoudnessField(double value)
{
    return std::isnan(value) ? std::wstring() : CLoudnessSummary::FormatFigure(value, 2);
}

} // namespace

DWORD CCsvWriter::Open(const std::wstring &path)
{
    const DWORD error = m_file.CreateForWrite(path);
    m_out = m_file.Get();
    return error;
}

void CCsvWriter::OpenStandardOutput()
{
    m_file.Close();
    m_out = GetStdHandle(STD_OUTPUT_HANDLE);
}

DWORD CCsvWriter::WriteLine(const std::wstring &line)
{
    return WriteAll(m_out, ToUtf8(line + L"\r\n"));
}

DWORD CCsvWriter::WriteAll(HANDLE out, const std::string &bytes)
{
    const char *at = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        DWORD written = 0;
        if (!WriteFile(out, at, static_cast<DWORD>(std::min<size_t>(left, 1u << 20)), &written, nullptr))
            return GetLastError();
        if (written == 0)
            return ERROR_WRITE_FAULT;
        at += written;
        left -= written;
    }
    return ERROR_SUCCESS;
}

DWORD CCsvWriter::Write(const LevelReading &reading, uint32_t rate)
{
    if (!m_headerWritten) {
        m_channels = reading.channels.size();
        std::wstring header = L"start,end";
        for (size_t ch = 1; ch <= m_channels; ++ch) {
            const std::wstring name = L",ch" + std::to_wstring(ch);
            header += name + L"_mean_dbfs" + name + L"_rms_dbfs" + name + L"_peak_dbfs" + name + L"_clipped";
        }
        m_loudness = reading.loudness.present;
        if (m_loudness)
            header += L",momentary_lufs,short_term_lufs,integrated_lufs,true_peak_dbtp";
        if (DWORD error = WriteLine(header))
            return error;
        m_headerWritten = true;
    }
    std::wstring line = FormatSeconds(FrameTime(reading.firstFrame, rate)) + L"," +
                        FormatSeconds(FrameTime(reading.firstFrame + reading.frames, rate));
    // The header fixed the columns; a reading cannot widen them.
    for (size_t ch = 0; ch < m_channels; ++ch) {
        if (ch < reading.channels.size()) {
            const TRV7ChannelStatistics &s = reading.channels[ch];
            line += L"," + FormatDbfs(ToDbfs(s.mean)) + L"," + FormatDbfs(ToDbfs(s.rms)) + L"," +
                    FormatDbfs(ToDbfs(s.peak)) + L"," + std::to_wstring(s.clipped);
        } else {
            line += L",,,,";
        }
    }
    if (m_loudness) {
        const LoudnessReading &l = reading.loudness;
        line += L"," + LoudnessField(l.momentary) + L"," + LoudnessField(l.shortTerm) + L"," +
                LoudnessField(l.integrated) + L"," + LoudnessField(l.truePeak);
    }
    return WriteLine(line);
}
