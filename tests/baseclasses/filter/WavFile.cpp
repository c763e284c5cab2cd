#include "WavFile.h"

#include <cstring>

namespace {

void Put16(std::vector<BYTE> &out, WORD value)
{
    out.push_back(static_cast<BYTE>(value));
    out.push_back(static_cast<BYTE>(value >> 8));
}

void Put32(std::vector<BYTE> &out, DWORD value)
{
    Put16(out, static_cast<WORD>(value));
    Put16(out, static_cast<WORD>(value >> 16));
}

void PutTag(std::vector<BYTE> &out, const char *tag)
{
    out.insert(out.end(), tag, tag + 4);
}

// The empty file GetTempFileName makes stays as the name's reservation while
// ours, with the extension parsers expect, is in use: deleted at once, its
// name could be handed out again to this or another test program.
std::wstring NewReservation()
{
    wchar_t folder[MAX_PATH];
    wchar_t file[MAX_PATH];
    if (!GetTempPathW(MAX_PATH, folder) || !GetTempFileNameW(folder, L"wav", 0, file))
        return std::wstring();
    return file;
}

} // namespace

WavFile::WavFile(const WavFormat &format, DWORD frames)
    : m_format(format), m_reservation(NewReservation()),
      m_path(m_reservation.empty() ? std::wstring() : m_reservation + L".wav"), m_written(false)
{
    m_data.resize(static_cast<size_t>(frames) * BlockAlign());
    for (size_t n = 0; n < m_data.size(); ++n)
        m_data[n] = PatternByte(n);
    std::vector<BYTE> file = Header();
    file.insert(file.end(), m_data.begin(), m_data.end());
    if (m_path.empty())
        return;
    HANDLE handle = CreateFileW(m_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    m_written = WriteFile(handle, file.data(), static_cast<DWORD>(file.size()), &written, nullptr) &&
                written == file.size();
    CloseHandle(handle);
}

WavFile::~WavFile()
{
    if (!m_path.empty())
        DeleteFileW(m_path.c_str());
    if (!m_reservation.empty())
        DeleteFileW(m_reservation.c_str());
}

WORD WavFile::BlockAlign() const noexcept
{
    return static_cast<WORD>(m_format.channels * ((m_format.bitsPerSample + 7) / 8));
}

DWORD WavFile::BytesPerSecond() const noexcept
{
    return m_format.samplesPerSec * BlockAlign();
}

LONGLONG WavFile::Duration() const noexcept
{
    return static_cast<LONGLONG>(m_data.size()) * 10000000 / BytesPerSecond();
}

BYTE WavFile::PatternByte(size_t offset) noexcept
{
    return static_cast<BYTE>(offset * 31 + (offset >> 8) * 7 + (offset >> 16) * 13 + 11);
}

std::vector<BYTE> WavFile::Header() const
{
    static const BYTE pcmSubformat[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                          0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    std::vector<BYTE> fmt;
    Put16(fmt, m_format.extensible ? 0xFFFE : 1);
    Put16(fmt, m_format.channels);
    Put32(fmt, m_format.samplesPerSec);
    Put32(fmt, BytesPerSecond());
    Put16(fmt, BlockAlign());
    Put16(fmt, m_format.bitsPerSample);
    if (m_format.extensible) {
        Put16(fmt, 22);
        Put16(fmt, m_format.bitsPerSample);
        Put32(fmt, m_format.channels == 1 ? 0x4 : (1u << m_format.channels) - 1);
        fmt.insert(fmt.end(), pcmSubformat, pcmSubformat + 16);
    }
    std::vector<BYTE> out;
    PutTag(out, "RIFF");
    Put32(out, static_cast<DWORD>(4 + 8 + fmt.size() + 8 + m_data.size()));
    PutTag(out, "WAVE");
    PutTag(out, "fmt ");
    Put32(out, static_cast<DWORD>(fmt.size()));
    out.insert(out.end(), fmt.begin(), fmt.end());
    PutTag(out, "data");
    Put32(out, static_cast<DWORD>(m_data.size()));
    return out;
}
