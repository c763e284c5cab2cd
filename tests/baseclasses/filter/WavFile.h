// A PCM WAV file with known content, written to the temp folder for the
// life of the object. Byte n of the data chunk is PatternByte(n), so a
// reader can tell from any run of bytes where in the file it came from.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct WavFormat
{
    WORD bitsPerSample;
    WORD channels;
    DWORD samplesPerSec;
    // WAVE_FORMAT_EXTENSIBLE with the PCM subformat instead of WAVE_FORMAT_PCM.
    bool extensible;
};

class WavFile
{
public:
    WavFile(const WavFormat &format, DWORD frames);
    ~WavFile();
    WavFile(const WavFile &) = delete;
    WavFile &operator=(const WavFile &) = delete;

    bool Written() const noexcept { return m_written; }
    const std::wstring &Path() const noexcept { return m_path; }
    const std::vector<BYTE> &Data() const noexcept { return m_data; }
    const WavFormat &Format() const noexcept { return m_format; }
    WORD BlockAlign() const noexcept;
    DWORD BytesPerSecond() const noexcept;
    // The stream time of the whole file, in 100 ns units.
    LONGLONG Duration() const noexcept;

    static BYTE PatternByte(size_t offset) noexcept;

private:
    WavFormat m_format;
    std::vector<BYTE> m_data;
    std::wstring m_reservation;
    std::wstring m_path;
    bool m_written;
};
