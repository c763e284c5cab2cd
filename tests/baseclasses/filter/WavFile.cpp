#include "WavFile.h"

#include "WaveFileWriter.h"

namespace {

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

WavFile::WavFile(const TestFormat &format, DWORD frames)
    : m_format(format), m_reservation(NewReservation()),
      m_path(m_reservation.empty() ? std::wstring() : m_reservation + L".wav"), m_written(false)
{
    m_data.resize(static_cast<size_t>(frames) * format.BlockAlign());
    for (size_t n = 0; n < m_data.size(); ++n)
        m_data[n] = PatternByte(n);
    m_written = !m_path.empty() && WriteFileBytes(m_path, WaveFileBytes(format, m_data));
}

WavFile::~WavFile()
{
    if (!m_path.empty())
        DeleteFileW(m_path.c_str());
    if (!m_reservation.empty())
        DeleteFileW(m_reservation.c_str());
}

LONGLONG WavFile::Duration() const noexcept
{
    return static_cast<LONGLONG>(m_data.size()) * 10000000 / m_format.ByteRate();
}

BYTE WavFile::PatternByte(size_t offset) noexcept
{
    return static_cast<BYTE>(offset * 31 + (offset >> 8) * 7 + (offset >> 16) * 13 + 11);
}

