// A PCM WAV file with known content, written to the temp folder for the
// life of the object. Byte n of the data chunk is PatternByte(n), so a
// reader can tell from any run of bytes where in the file it came from.
#pragma once

#include "TestFormat.h"

#include <windows.h>

#include <string>
#include <vector>

class WavFile
{
public:
    WavFile(const TestFormat &format, DWORD frames);
    ~WavFile();
    WavFile(const WavFile &) = delete;
    WavFile &operator=(const WavFile &) = delete;

    bool Written() const noexcept { return m_written; }
    const std::wstring &Path() const noexcept { return m_path; }
    const std::vector<BYTE> &Data() const noexcept { return m_data; }
    const TestFormat &Format() const noexcept { return m_format; }
    // The stream time of the whole file, in 100 ns units.
    LONGLONG Duration() const noexcept;

    static BYTE PatternByte(size_t offset) noexcept;

private:
    TestFormat m_format;
    std::vector<BYTE> m_data;
    std::wstring m_reservation;
    std::wstring m_path;
    bool m_written;
};
