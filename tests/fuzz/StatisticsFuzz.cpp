// Every variant of the statistics kernel that the processor offers against
// the sample-by-sample reference (tests/meter/StatisticsSignals.h), on any
// measurable layout, 1 to 1,200 channels, and bytes the input chooses: clip
// counts, peaks and integer means exact, float means and every RMS to 1e-12
// relative. The frames come as up to three runs, each in its own region
// that ends at an inaccessible page, so that no run is read past its end.
#include "meter/core/CLevelStatistics.h"
#include "meter/core/KernelIsa.h"

#include "../meter/CGuardedBytes.h"
#include "../meter/StatisticsSignals.h"
#include "FuzzCheck.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <vector>

namespace {

TestFormat PickFormat(FuzzedDataProvider &in)
{
    static const TestFormat kContainers[] = {
        TestFormat::Pcm(1, 8),  TestFormat::Pcm(1, 16),   TestFormat::Pcm(1, 24),
        TestFormat::Pcm(1, 32), TestFormat::Float(1, 32), TestFormat::Float(1, 64),
    };
    TestFormat format = in.PickValueInArray(kContainers);
    if (!format.IsFloat() && in.ConsumeBool())
        format.Extensible(in.ConsumeIntegralInRange<uint16_t>(1, format.Bits()));
    return format;
}

bool Near(double got, double exact)
{
    return std::fabs(got - exact) <= std::max(1e-12 * std::fabs(exact), DBL_TRUE_MIN);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const TestFormat format = PickFormat(in);
    const auto channels = in.ConsumeBool()   ? in.ConsumeIntegralInRange<uint16_t>(1, 8)
                          : in.ConsumeBool() ? in.ConsumeIntegralInRange<uint16_t>(1, 64)
                                             : in.ConsumeIntegralInRange<uint16_t>(65, 1200);
    const CSampleLayout layout = SampleLayoutOf(format, channels);
    FUZZ_CHECK(layout.Measurable());
    const size_t blockAlign = layout.BlockAlign();
    const size_t frames = in.ConsumeIntegralInRange<size_t>(0, 60000 / blockAlign);
    const size_t split1 = in.ConsumeIntegralInRange<size_t>(0, frames);
    const size_t split2 = in.ConsumeIntegralInRange<size_t>(split1, frames);
    const std::vector<uint8_t> pattern = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(1, 4096));
    std::vector<uint8_t> bytes(frames * blockAlign);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = pattern.empty() ? 0 : static_cast<uint8_t>(pattern[i % pattern.size()] + i / pattern.size());

    const size_t cuts[] = {0, split1, split2, frames};
    std::vector<std::unique_ptr<CGuardedBytes>> runs;
    for (size_t r = 0; r < 3; ++r)
        runs.push_back(std::make_unique<CGuardedBytes>(bytes.data() + cuts[r] * blockAlign,
                                                       (cuts[r + 1] - cuts[r]) * blockAlign));
    const std::vector<ReferenceChannel> expected = Reference(format, channels, bytes.data(), frames);
    for (const TRV7KernelIsa isa : kKernelIsas) {
        if (!KernelIsaAvailable(isa))
            continue;
        std::vector<TRV7ChannelFigures> got(channels);
        CLevelStatistics statistics(layout, ChooseStatisticsKernel(layout.Encoding(), layout.ContainerBytes(), isa),
                                    got.data());
        for (size_t r = 0; r < 3; ++r)
            statistics.Add(runs[r]->Data(), cuts[r + 1] - cuts[r]);
        statistics.Finish();
        FUZZ_CHECK(statistics.Frames() == frames);
        for (uint16_t ch = 0; ch < channels && frames != 0; ++ch) {
            const ReferenceChannel &r = expected[ch];
            const TRV7ChannelFigures &g = got[ch];
            FUZZ_CHECK(g.clipped == r.clipped);
            const double fullScale = FullScale(format);
            FUZZ_CHECK(g.peak == r.peak / fullScale);
            if (format.IsFloat())
                FUZZ_CHECK(Near(g.mean, static_cast<double>(r.abs / frames)));
            else
                FUZZ_CHECK(g.mean == static_cast<double>(r.absCodes) / static_cast<double>(frames) / fullScale);
            FUZZ_CHECK(Near(g.rms, static_cast<double>(std::sqrt(r.squares / frames)) / fullScale));
        }
    }
    return 0;
}
