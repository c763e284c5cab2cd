#include "WaveFileWriter.h"

#include <stdexcept>

namespace {

void Put16(std::vector<BYTE> &out, DWORD value)
{
    out.push_back(static_cast<BYTE>(value & 0xFF));
    out.push_back(static_cast<BYTE>((value >> 8) & 0xFF));
}

void Put32(std::vector<BYTE> &out, DWORD value)
{
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

// Byte by byte: GCC 12 takes a range insert into an empty vector for an
// overflow when it inlines it without the sanitizer.
void PutTag(std::vector<BYTE> &out, const char *tag)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<BYTE>(tag[i]));
}

// The format block as the chunk holds it: plain PCM without the size of
// extra data, as writers leave it.
std::vector<BYTE> FormatChunk(const TestFormat &format)
{
    std::vector<BYTE> fmt = format.Bytes();
    if (!format.IsExtensible() && format.Tag() == TestFormat::kPcm)
        fmt.resize(16);
    return fmt;
}

} // namespace

std::vector<BYTE> WaveFileHead(const TestFormat &format, DWORD declared, bool withDataChunk)
{
    const std::vector<BYTE> fmt = FormatChunk(format);
    std::vector<BYTE> file;
    file.reserve(44 + fmt.size());
    PutTag(file, "RIFF");
    // The RIFF size counts the pad byte after a data chunk of an odd size.
    Put32(file, static_cast<DWORD>(4 + 8 + fmt.size() + (withDataChunk ? 8 + declared + declared % 2 : 0)));
    PutTag(file, "WAVE");
    PutTag(file, "fmt ");
    Put32(file, static_cast<DWORD>(fmt.size()));
    file.insert(file.end(), fmt.begin(), fmt.end());
    if (withDataChunk) {
        PutTag(file, "data");
        Put32(file, declared);
    }
    return file;
}

std::vector<BYTE> WaveFileBytes(const TestFormat &format, const std::vector<BYTE> &data)
{
    std::vector<BYTE> file = WaveFileHead(format, static_cast<DWORD>(data.size()), true);
    file.insert(file.end(), data.begin(), data.end());
    if (data.size() % 2 != 0)
        file.push_back(0);
    return file;
}

std::vector<BYTE> RiffChunk(const char (&id)[5], const std::vector<BYTE> &body, std::optional<DWORD> statedSize,
                            bool pad)
{
    std::vector<BYTE> chunk;
    chunk.reserve(9 + body.size());
    PutTag(chunk, id);
    Put32(chunk, statedSize.value_or(static_cast<DWORD>(body.size())));
    chunk.insert(chunk.end(), body.begin(), body.end());
    if (pad && body.size() % 2 != 0)
        chunk.push_back(0);
    return chunk;
}

std::vector<BYTE> WaveFormatChunk(const TestFormat &format)
{
    return RiffChunk("fmt ", FormatChunk(format));
}

std::vector<BYTE> Ds64Chunk(uint64_t riffBytes, uint64_t dataBytes, uint64_t frames)
{
    std::vector<BYTE> body;
    for (const uint64_t value : {riffBytes, dataBytes, frames}) {
        Put32(body, static_cast<DWORD>(value));
        Put32(body, static_cast<DWORD>(value >> 32));
    }
    Put32(body, 0); // no table
    return RiffChunk("ds64", body);
}

std::vector<BYTE> RiffWaveFile(const std::vector<std::vector<BYTE>> &chunks, std::optional<DWORD> statedSize,
                               const char (&magic)[5])
{
    std::vector<BYTE> file;
    PutTag(file, magic);
    Put32(file, 0);
    PutTag(file, "WAVE");
    for (const std::vector<BYTE> &chunk : chunks)
        file.insert(file.end(), chunk.begin(), chunk.end());
    const DWORD size = statedSize.value_or(static_cast<DWORD>(file.size() - 8));
    for (int i = 0; i < 4; ++i)
        file[4 + i] = static_cast<BYTE>(size >> (8 * i));
    return file;
}

bool WriteFileBytes(const std::wstring &path, const std::vector<BYTE> &bytes)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    return ok && written == bytes.size();
}

std::wstring WriteTestFile(const std::wstring &name, const std::vector<BYTE> &bytes)
{
    wchar_t full[MAX_PATH] = {};
    if (!GetFullPathNameW(name.c_str(), MAX_PATH, full, nullptr))
        throw std::runtime_error("GetFullPathNameW failed");
    if (!WriteFileBytes(full, bytes))
        throw std::runtime_error("cannot write test file");
    return full;
}
