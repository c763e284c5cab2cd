#include "LevelReference.h"

#include <algorithm>
#include <limits>

namespace {

// Bytes per sample the reference reads, 0 for none.
size_t ReferenceContainer(uint16_t bits, size_t stride)
{
    size_t bytes = 0;
    if (bits == 8)
        bytes = 1;
    else if (bits == 16)
        bytes = 2;
    else if (stride == 3 || stride == 4)
        bytes = stride;
    return bytes <= stride ? bytes : 0;
}

uint64_t ReferenceMagnitude(const uint8_t *p, size_t bytes)
{
    if (bytes == 1)
        return p[0] >= 128 ? p[0] - 128u : 128u - p[0];
    uint64_t u = 0;
    for (size_t b = 0; b < bytes; ++b)
        u |= uint64_t{p[b]} << (8 * b);
    const uint64_t signBit = uint64_t{1} << (8 * bytes - 1);
    return (u & signBit) != 0 ? (signBit << 1) - u : u;
}

} // namespace

std::vector<int32_t> ReferenceLevels(const TRV7WaveFormat &format, const std::vector<uint8_t> &kept,
                                     uint64_t windowBytes)
{
    const size_t channels = format.nChannels, blockAlign = format.nBlockAlign;
    const size_t stride = blockAlign / channels;
    const size_t container = ReferenceContainer(format.wBitsPerSample, stride);
    std::vector<uint64_t> sums(channels, 0);
    for (uint64_t pos = 0; pos < windowBytes && pos < kept.size(); pos += blockAlign)
        for (size_t ch = 0; ch < channels && container != 0; ++ch) {
            const uint64_t at = pos + ch * stride;
            if (at + container <= kept.size())
                sums[ch] += ReferenceMagnitude(kept.data() + at, container);
        }
    std::vector<int32_t> levels(channels, 0);
    const uint64_t scale = format.wBitsPerSample == 8 ? 256 : 1;
    for (size_t ch = 0; ch < channels && windowBytes != 0; ++ch) {
        const uint64_t level = ReferenceMulDiv(sums[ch], blockAlign * scale, windowBytes);
        levels[ch] = static_cast<int32_t>(std::min<uint64_t>(level, std::numeric_limits<int32_t>::max()));
    }
    return levels;
}

uint64_t ReferenceMulDiv(uint64_t a, uint64_t b, uint64_t c)
{
    // The product bit by bit into hi:lo, then divided bit by bit.
    uint64_t hi = 0, lo = 0;
    for (int bit = 63; bit >= 0; --bit) {
        hi = hi << 1 | lo >> 63;
        lo <<= 1;
        if ((b >> bit) & 1) {
            const uint64_t sum = lo + a;
            hi += sum < lo;
            lo = sum;
        }
    }
    if (hi >= c)
        return std::numeric_limits<uint64_t>::max();
    uint64_t quotient = 0, remainder = 0;
    for (int bit = 127; bit >= 0; --bit) {
        const bool carry = remainder >> 63 != 0;
        remainder = remainder << 1 | ((bit >= 64 ? hi >> (bit - 64) : lo >> bit) & 1);
        quotient <<= 1;
        if (carry || remainder >= c) {
            remainder -= c;
            quotient |= 1;
        }
    }
    return quotient;
}

std::vector<TRV7KernelIsa> AvailableKernelIsas()
{
    std::vector<TRV7KernelIsa> isas;
    for (const TRV7KernelIsa isa : kKernelIsas)
        if (KernelIsaAvailable(isa))
            isas.push_back(isa);
    return isas;
}
