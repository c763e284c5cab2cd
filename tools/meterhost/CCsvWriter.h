#pragma once

#include "common/CFileHandle.h"
#include "meterhost/LevelReading.h"

#include <cstdint>
#include <string>

// One row per reading: the window's start and end in seconds from the
// stream's first frame, then for every channel its mean, RMS and peak in
// dBFS and its clipped samples; with loudness, the momentary, short-term
// and integrated loudness and the true peak at its end. The header names
// the columns.
class CCsvWriter
{
public:
    DWORD Open(const std::wstring &path);
    void OpenStandardOutput();
    bool IsOpen() const { return m_out != INVALID_HANDLE_VALUE && m_out != nullptr; }
    // The first row fixes the channels; rate is the stream's frames a second.
    DWORD Write(const LevelReading &reading, uint32_t rate);
    // Writes all of bytes to a file or pipe, or reports the system error code.
    static DWORD WriteAll(HANDLE out, const std::string &bytes);

private:
    DWORD WriteLine(const std::wstring &line);

    CFileHandle m_file;
    HANDLE m_out = INVALID_HANDLE_VALUE;
    size_t m_channels = 0;
    bool m_headerWritten = false;
    bool m_loudness = false;
};
