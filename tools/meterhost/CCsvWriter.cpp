#include "meterhost/CCsvWriter.h"

#include "common/TextOutput.h"
#include "meterhost/LevelScale.h"

DWORD CCsvWriter::Open(const std::wstring &path)
{
    return m_file.CreateForWrite(path);
}

DWORD CCsvWriter::WriteHeader(size_t channels)
{
    std::wstring line = L"time,end";
    for (size_t ch = 1; ch <= channels; ++ch)
        line += L",level" + std::to_wstring(ch);
    for (size_t ch = 1; ch <= channels; ++ch)
        line += L",dbfs" + std::to_wstring(ch);
    line += L"\r\n";
    const std::string bytes = ToUtf8(line);
    m_channels = channels;
    m_headerWritten = true;
    return m_file.Write(bytes.data(), bytes.size());
}

DWORD CCsvWriter::Write(const LevelReading &reading, double fullScale)
{
    if (!m_headerWritten)
        if (DWORD error = WriteHeader(reading.levels.size()))
            return error;
    std::wstring line = FormatSeconds(reading.start) + L"," + FormatSeconds(reading.end);
    // The header fixed the columns; a later reading cannot widen them.
    for (size_t ch = 0; ch < m_channels; ++ch)
        line += L"," + (ch < reading.levels.size() ? std::to_wstring(reading.levels[ch]) : L"");
    for (size_t ch = 0; ch < m_channels; ++ch)
        line += L"," + (ch < reading.levels.size() ? FormatDbfs(ToDbfs(reading.levels[ch], fullScale)) : L"");
    line += L"\r\n";
    const std::string bytes = ToUtf8(line);
    return m_file.Write(bytes.data(), bytes.size());
}
