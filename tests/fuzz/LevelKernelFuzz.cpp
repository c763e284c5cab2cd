// The level kernel against a plain reference written from the level formula
// and this meter's decisions: frames are visited from the window's first
// frame on while they begin before its end; each sample is read by its
// container (8 bits unsigned around 128, 16 bits signed, other depths by a
// stride of 3 or 4 bytes as signed 24 or 32 bits, nothing else read) only
// if it lies wholly inside the bytes kept; sums are exact, and a level is
// sum * block alignment (* 256 for 8 bits) / window bytes, rounded down and
// clamped to the largest 32-bit level.
//
// The kernel gets the same frames split into runs, each in its own region
// that ends at an inaccessible page, so that no run is read past its end.
#include "meter/core/CSampleLayout.h"
#include "meter/core/LevelKernel.h"

#include "../meter/CGuardedBytes.h"
#include "FuzzCheck.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

using Wide = unsigned __int128;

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

std::vector<int32_t> ReferenceLevels(const TRV7WaveFormat &format, const std::vector<uint8_t> &kept,
                                     uint64_t windowBytes)
{
    const size_t channels = format.nChannels, blockAlign = format.nBlockAlign;
    const size_t stride = blockAlign / channels;
    const size_t container = ReferenceContainer(format.wBitsPerSample, stride);
    std::vector<Wide> sums(channels, 0);
    for (uint64_t pos = 0; pos < windowBytes && pos < kept.size(); pos += blockAlign)
        for (size_t ch = 0; ch < channels && container != 0; ++ch) {
            const uint64_t at = pos + ch * stride;
            if (at + container <= kept.size())
                sums[ch] += ReferenceMagnitude(kept.data() + at, container);
        }
    std::vector<int32_t> levels(channels, 0);
    const Wide scale = format.wBitsPerSample == 8 ? 256 : 1;
    for (size_t ch = 0; ch < channels && windowBytes != 0; ++ch) {
        const Wide level = sums[ch] * blockAlign * scale / windowBytes;
        levels[ch] = static_cast<int32_t>(std::min<Wide>(level, std::numeric_limits<int32_t>::max()));
    }
    return levels;
}

TRV7WaveFormat PickFormat(FuzzedDataProvider &in)
{
    constexpr uint16_t kBits[] = {8, 16, 24, 32, 0, 12, 20, 40};
    TRV7WaveFormat format{};
    format.wFormatTag = 1;
    format.wBitsPerSample = in.ConsumeBool() ? in.PickValueInArray(kBits) : in.ConsumeIntegral<uint16_t>();
    format.nChannels = in.ConsumeBool() ? in.ConsumeIntegralInRange<uint16_t>(1, 8)
                                        : in.ConsumeIntegralInRange<uint16_t>(1, 300);
    const auto stride = in.ConsumeIntegralInRange<unsigned>(1, 6);
    format.nBlockAlign = static_cast<uint16_t>(format.nChannels * stride + in.ConsumeIntegralInRange<unsigned>(0, 3));
    return format;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const TRV7WaveFormat format = PickFormat(in);
    const size_t blockAlign = format.nBlockAlign;
    if (!HasFrames(format))
        return 0;

    // The bytes kept: whole frames and a frame cut short after them.
    const size_t frames = in.ConsumeIntegralInRange<size_t>(0, std::max<size_t>(1, 200000 / blockAlign));
    const size_t tail = in.ConsumeIntegralInRange<size_t>(0, blockAlign - 1);
    const size_t keptBytes = frames * blockAlign + tail;
    std::vector<uint8_t> kept(keptBytes);
    const std::vector<uint8_t> pattern = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(1, 4096));
    for (size_t i = 0; i < keptBytes; ++i)
        kept[i] = pattern.empty() ? 0 : static_cast<uint8_t>(pattern[i % pattern.size()] + i / pattern.size());

    // The window visits its length in frames, rounded up, as far as they are kept.
    const uint64_t windowBytes = in.ConsumeBool()
                                     ? in.ConsumeIntegralInRange<uint64_t>(0, keptBytes + 2 * blockAlign)
                                     : in.ConsumeIntegral<uint64_t>() >> in.ConsumeIntegralInRange<int>(0, 63);
    const uint64_t visited = windowBytes / blockAlign + (windowBytes % blockAlign != 0);
    const size_t visitedWhole = static_cast<size_t>(std::min<uint64_t>(visited, frames));
    const size_t visitedTail = visited > frames ? tail : 0;

    // The visited frames, split into runs at points the input chooses.
    std::vector<std::unique_ptr<CGuardedBytes>> regions;
    std::vector<TRV7FrameRun> runs;
    size_t done = 0;
    while (done < visitedWhole || (runs.empty() && visitedTail != 0)) {
        const size_t left = visitedWhole - done;
        const size_t take = runs.size() == 5 ? left : in.ConsumeIntegralInRange<size_t>(left == 0 ? 0 : 1, left);
        const bool last = take == left;
        const size_t bytes = take * blockAlign + (last ? visitedTail : 0);
        regions.push_back(std::make_unique<CGuardedBytes>(kept.data() + done * blockAlign, bytes));
        runs.push_back({regions.back()->Data(), take, last ? visitedTail : 0});
        done += take;
        if (last)
            break;
    }

    std::vector<int32_t> expected = ReferenceLevels(format, kept, windowBytes);
    CGuardedBytes out(std::vector<uint8_t>(expected.size() * sizeof(int32_t), 0xA5));
    CSampleLayout::Of(format).LevelKernel()(runs.data(), runs.size(), format.nBlockAlign, format.nChannels,
                                            windowBytes, reinterpret_cast<int32_t *>(out.Data()));
    FUZZ_CHECK(std::memcmp(out.Data(), expected.data(), out.Size()) == 0);
    return 0;
}
