#include "WavFile.h"

#include <mmreg.h>

#include <cstring>
#include <stdexcept>

namespace {

void Put16(std::vector<BYTE> &out, uint32_t value)
{
    out.push_back(static_cast<BYTE>(value & 0xFF));
    out.push_back(static_cast<BYTE>((value >> 8) & 0xFF));
}

void Put32(std::vector<BYTE> &out, uint32_t value)
{
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

void PutTag(std::vector<BYTE> &out, const char *tag)
{
    out.insert(out.end(), tag, tag + 4);
}

std::vector<BYTE> FormatChunk(const WavLayout &layout)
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
        Put16(fmt, layout.bits);
        Put32(fmt, (1u << layout.channels) - 1);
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

int32_t PatternSample(const WavLayout &layout, DWORD frame, WORD channel)
{
    // A stepped triangle per channel, each channel with its own amplitude
    // and phase, so a swapped or shifted channel changes the levels.
    const int32_t period = 64 + 8 * channel;
    const int32_t phase = static_cast<int32_t>((frame + 5u * channel) % static_cast<DWORD>(period));
    const int32_t triangle = phase < period / 2 ? phase : period - phase; // 0 .. period/2
    const int32_t centred = 2 * triangle - period / 2;                     // -period/2 .. period/2
    int32_t amplitude = 0;
    switch (layout.bits) {
    case 8: amplitude = 3 + channel; break;         // |x| <= 100
    case 16: amplitude = 200 + 40 * channel; break; // |x| <= 10,400
    default: amplitude = 300 + 50 * channel; break; // |x| <= 14,300
    }
    return centred * amplitude / 2;
}

std::vector<BYTE> MakeWavData(const WavLayout &layout)
{
    std::vector<BYTE> data;
    data.reserve(static_cast<size_t>(layout.frames) * layout.BlockAlign());
    for (DWORD frame = 0; frame < layout.frames; ++frame) {
        for (WORD channel = 0; channel < layout.channels; ++channel) {
            const int32_t value = PatternSample(layout, frame, channel);
            if (layout.formatTag == WAVE_FORMAT_IEEE_FLOAT) {
                const float f = static_cast<float>(value) / 65536.0f;
                uint32_t bits = 0;
                std::memcpy(&bits, &f, sizeof bits);
                Put32(data, bits);
                continue;
            }
            const uint32_t raw = layout.bits == 8 ? static_cast<uint32_t>(value + 128)
                                                  : static_cast<uint32_t>(value);
            for (WORD b = 0; b < layout.bits / 8; ++b)
                data.push_back(static_cast<BYTE>((raw >> (8 * b)) & 0xFF));
        }
    }
    return data;
}

std::vector<BYTE> MakeWavFile(const WavLayout &layout, const std::vector<BYTE> &data)
{
    const std::vector<BYTE> fmt = FormatChunk(layout);
    std::vector<BYTE> file;
    PutTag(file, "RIFF");
    Put32(file, static_cast<uint32_t>(4 + 8 + fmt.size() + 8 + data.size()));
    PutTag(file, "WAVE");
    PutTag(file, "fmt ");
    Put32(file, static_cast<uint32_t>(fmt.size()));
    file.insert(file.end(), fmt.begin(), fmt.end());
    PutTag(file, "data");
    Put32(file, static_cast<uint32_t>(data.size()));
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

std::wstring WriteTestFile(const std::wstring &name, const std::vector<BYTE> &bytes)
{
    wchar_t full[MAX_PATH] = {};
    if (!GetFullPathNameW(name.c_str(), MAX_PATH, full, nullptr))
        throw std::runtime_error("GetFullPathNameW failed");
    HANDLE file = CreateFileW(full, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot create test file");
    DWORD written = 0;
    const BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    if (!ok || written != bytes.size())
        throw std::runtime_error("cannot write test file");
    return full;
}
