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

void PutCode(std::vector<uint8_t> &out, const StatsFormat &format, int64_t code)
{
    const unsigned padding = 8u * format.containerBytes - format.validBits;
    uint64_t container = (static_cast<uint64_t>(code) << padding) | ((uint64_t{1} << padding) - 1);
    if (format.containerBytes == 1)
        container += 128;  // eight-bit PCM is unsigned: 128 is silence
    PutLittleEndian(out, container, format.containerBytes);
}

void PutFloat(std::vector<uint8_t> &out, const StatsFormat &format, double value)
{
    if (format.containerBytes == 4) {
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

double StatsFormat::FullScale() const
{
    return IsFloat() ? 1.0 : std::ldexp(1.0, validBits - 1);
}

int64_t CodeFor(const StatsFormat &format, double value)
{
    const double scale = format.FullScale();
    const auto code = static_cast<int64_t>(std::llround(value * scale));
    const auto top = static_cast<int64_t>(scale);
    return std::clamp<int64_t>(code, -top, top - 1);
}

std::vector<uint8_t> Frames(const StatsFormat &format, uint16_t channels, size_t frames,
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

std::vector<uint8_t> CodeFrames(const StatsFormat &format, uint16_t channels, size_t frames,
                                const std::function<int64_t(size_t, uint16_t)> &code)
{
    std::vector<uint8_t> out;
    for (size_t f = 0; f < frames; ++f)
        for (uint16_t ch = 0; ch < channels; ++ch)
            PutCode(out, format, code(f, ch));
    return out;
}
