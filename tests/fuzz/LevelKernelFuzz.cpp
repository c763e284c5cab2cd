// Every variant of the level kernel the processor runs against the plain
// reference (tests/meter/LevelReference.h).
//
// The kernel gets the same frames split into runs, each in its own region
// that ends at an inaccessible page, so that no run is read past its end.
#include "meter/core/LevelKernel.h"

#include "../meter/CGuardedBytes.h"
#include "../meter/LevelReference.h"
#include "FuzzCheck.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

TRV7WaveFormat PickFormat(FuzzedDataProvider &in)
{
    constexpr uint16_t kBits[] = {8, 16, 24, 32, 0, 12, 20, 40};
    TRV7WaveFormat format{};
    format.wFormatTag = 1;
    if (in.ConsumeBool()) {
        // Packed frames of one container, which the variants walk by lanes.
        constexpr uint16_t kPacked[] = {8, 16, 24, 32};
        format.wBitsPerSample = in.PickValueInArray(kPacked);
        format.nChannels = in.ConsumeIntegralInRange<uint16_t>(1, 66);
        format.nBlockAlign = static_cast<uint16_t>(format.nChannels * format.wBitsPerSample / 8);
        return format;
    }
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

    const std::vector<int32_t> expected = ReferenceLevels(format, kept, windowBytes);
    for (const TRV7KernelIsa isa : AvailableKernelIsas()) {
        CGuardedBytes out(std::vector<uint8_t>(expected.size() * sizeof(int32_t), 0xA5));
        ChooseLevelKernel(format.wBitsPerSample, format.nBlockAlign, format.nChannels, isa)(
            runs.data(), runs.size(), format.nBlockAlign, format.nChannels, windowBytes,
            reinterpret_cast<int32_t *>(out.Data()));
        FUZZ_CHECK(std::memcmp(out.Data(), expected.data(), out.Size()) == 0);
    }
    return 0;
}
