#pragma once

#include "common/CFileHandle.h"
#include "meterhost/CLevelReader.h"

#include <string>

// One row per level query: the window's start time and the history's end
// time in seconds, then every channel's level, then the same in dBFS.
class CCsvWriter
{
public:
    DWORD Open(const std::wstring &path);
    bool IsOpen() const { return m_file.IsOpen(); }
    DWORD Write(const LevelReading &reading, double fullScale);

private:
    DWORD WriteHeader(size_t channels);

    CFileHandle m_file;
    size_t m_channels = 0;
    bool m_headerWritten = false;
};
