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

std::vector<ReferenceChannel> Reference(const TestFormat &format, uint16_t channels, const uint8_t *bytes,
                                        size_t frames)
{
    std::vector<ReferenceChannel> out(channels);
    const size_t size = format.Bits() / 8u;
    for (size_t f = 0; f < frames; ++f) {
        for (uint16_t ch = 0; ch < channels; ++ch) {
            const uint8_t *p = bytes + (f * channels + ch) * size;
            ReferenceChannel &r = out[ch];
            uint64_t u = 0;
            for (size_t b = 0; b < size; ++b)
                u |= uint64_t{p[b]} << (8 * b);
            if (format.IsFloat()) {
                double v;
                if (size == 4) {
                    float x;
                    const auto bits = static_cast<uint32_t>(u);
                    std::memcpy(&x, &bits, sizeof x);
                    v = x;
                } else {
                    std::memcpy(&v, &u, sizeof v);
                }
                double a = std::fabs(v);
                if (std::isnan(a) || std::isinf(a))
                    a = 1.0;
                else if (size == 8 && a > 18446744073709551616.0)
                    a = 18446744073709551616.0;
                r.abs += a;
                r.squares += static_cast<long double>(a) * a;
                r.peak = std::max(r.peak, a);
                r.clipped += a >= 1.0;
                continue;
            }
            // The container's top `valid` bits as a signed code; 8-bit
            // containers first taken around 128.
            const unsigned bits = format.Bits();
            const unsigned valid = format.ValidBits();
            if (size == 1)
                u = (u + 128) & 0xFF;
            const uint64_t top = u >> (bits - valid);
            const int64_t half = int64_t{1} << (valid - 1);
            const int64_t code = static_cast<int64_t>(top) - ((static_cast<int64_t>(top) & half) ? 2 * half : 0);
            const uint64_t m = static_cast<uint64_t>(code < 0 ? -code : code);
            r.absCodes += m;
            r.squares += static_cast<long double>(m) * m;
            r.peak = std::max(r.peak, static_cast<double>(m));
            r.clipped += code == -half || code == half - 1;
        }
    }
    return out;
}
