#include "WaveFileWriter.h"

#include <mmreg.h>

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

// One speaker per channel; a mono file is the front centre.
DWORD ChannelMask(WORD channels)
{
    if (channels == 1)
        return SPEAKER_FRONT_CENTER;
    return channels >= 32 ? 0xFFFFFFFFu : (1u << channels) - 1;
}

std::vector<BYTE> FormatChunk(const WaveLayout &layout, WORD validBits)
{
    std::vector<BYTE> fmt;
    Put16(fmt, layout.extensible ? WAVE_FORMAT_EXTENSIBLE : layout.formatTag);
    Put16(fmt, layout.channels);
    Put32(fmt, layout.rate);
    Put32(fmt, layout.AvgBytesPerSec());
    Put16(fmt, layout.BlockAlign());
    Put16(fmt, layout.bits);
    if (layout.extensible) {
        Put16(fmt, 22);
        Put16(fmt, validBits != 0 ? validBits : layout.bits);
        Put32(fmt, ChannelMask(layout.channels));
        // The sub-format GUID of a wave tag: {tag-0000-0010-8000-00AA00389B71}.
        Put32(fmt, layout.formatTag);
        Put16(fmt, 0x0000);
        Put16(fmt, 0x0010);
        const BYTE tail[8] = {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        fmt.insert(fmt.end(), tail, tail + 8);
    } else if (layout.formatTag != WAVE_FORMAT_PCM) {
        Put16(fmt, 0);
    }
    return fmt;
}

} // namespace

std::vector<BYTE> WaveFileHead(const WaveLayout &layout, DWORD declared, bool withDataChunk, WORD validBits)
{
    const std::vector<BYTE> fmt = FormatChunk(layout, validBits);
    std::vector<BYTE> file;
    file.reserve(44 + fmt.size());
    PutTag(file, "RIFF");
    Put32(file, static_cast<DWORD>(4 + 8 + fmt.size() + (withDataChunk ? 8 + declared : 0)));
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

std::vector<BYTE> WaveFileBytes(const WaveLayout &layout, const std::vector<BYTE> &data, WORD validBits)
{
    std::vector<BYTE> file = WaveFileHead(layout, static_cast<DWORD>(data.size()), true, validBits);
    file.insert(file.end(), data.begin(), data.end());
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

std::vector<BYTE> WaveFormatChunk(const WaveLayout &layout, WORD validBits)
{
    return RiffChunk("fmt ", FormatChunk(layout, validBits));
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
