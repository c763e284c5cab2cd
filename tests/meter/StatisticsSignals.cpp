#include "StatisticsSignals.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

void PutLittleEndian(std::vector<uint8_t> &out, uint64_t value, size_t bytes)
{
    for (size_t b = 0; b < bytes; ++b)
        out.push_back(static_cast<uint8_t>(value >> (8 * b)));
}

void PutCode(std::vector<uint8_t> &out, const TestFormat &format, int64_t code)
{
    const unsigned padding = format.Bits() - format.ValidBits();
    uint64_t container = (static_cast<uint64_t>(code) << padding) | ((uint64_t{1} << padding) - 1);
    if (format.Bits() == 8)
        container += 128;  // eight-bit PCM is unsigned: 128 is silence
    PutLittleEndian(out, container, format.Bits() / 8u);
}

void PutFloat(std::vector<uint8_t> &out, const TestFormat &format, double value)
{
    if (format.Bits() == 32) {
        const float f = static_cast<float>(value);
        uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        PutLittleEndian(out, bits, 4);
    } else {
        uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        PutLittleEndian(out, bits, 8);
    }
}

} // namespace

CSampleLayout SampleLayoutOf(const TestFormat &format, uint16_t channels)
{
    return CSampleLayout::Make(format.IsFloat() ? SampleEncoding::Float : SampleEncoding::Integer, channels,
                               static_cast<uint16_t>(format.Bits() / 8), format.ValidBits());
}

double FullScale(const TestFormat &format)
{
    return format.IsFloat() ? 1.0 : std::ldexp(1.0, format.ValidBits() - 1);
}

std::string FormatName(const TestFormat &format)
{
    if (format.IsFloat())
        return "f" + std::to_string(format.Bits());
    const std::string integer = (format.Bits() == 8 ? "u" : "s") + std::to_string(format.ValidBits());
    return format.ValidBits() == format.Bits() ? integer : integer + "_in_" + std::to_string(format.Bits());
}

int64_t CodeFor(const TestFormat &format, double value)
{
    const double scale = FullScale(format);
    const auto code = static_cast<int64_t>(std::llround(value * scale));
    const auto top = static_cast<int64_t>(scale);
    return std::clamp<int64_t>(code, -top, top - 1);
}

std::vector<uint8_t> Frames(const TestFormat &format, uint16_t channels, size_t frames,
                            const std::function<double(size_t, uint16_t)> &value)
{
    std::vector<uint8_t> out;
    for (size_t f = 0; f < frames; ++f) {
        for (uint16_t ch = 0; ch < channels; ++ch) {
            if (format.IsFloat())
                PutFloat(out, format, value(f, ch));
            else
                PutCode(out, format, CodeFor(format, value(f, ch)));
        }
    }
    return out;
}

std::vector<uint8_t> CodeFrames(const TestFormat &format, uint16_t channels, size_t frames,
                                const std::function<int64_t(size_t, uint16_t)> &code)
{
    std::vector<uint8_t> out;
    for (size_t f = 0; f < frames; ++f)
        for (uint16_t ch = 0; ch < channels; ++ch)
            PutCode(out, format, code(f, ch));
    return out;
}
