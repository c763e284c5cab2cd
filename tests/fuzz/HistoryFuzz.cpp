// Drives the history with a sequence of format changes, captures of any
// length at any times, and queries of any window. Input samples end at an
// inaccessible page and every output is a guarded region with a sentinel in
// front, so any read or write out of bounds faults; each answer must be the
// one its window and format call for.
#include "meter/core/CMeterHistory.h"
#include "meter/core/LevelKernel.h"
#include "platform/ipp/ByteOps.h"

#include "../meter/CGuardedBytes.h"
#include "../meter/HistoryCapture.h"
#include "FuzzCheck.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr uint8_t kSentinel = 0xA5;
constexpr size_t kFront = 64;
constexpr uint32_t kMaxLength = 1u << 17;

// An output of `bytes` bytes that ends at a guard page, with sentinel bytes
// before it and in it.
class CGuardedOutput
{
public:
    explicit CGuardedOutput(size_t bytes)
        : m_region(std::vector<uint8_t>(kFront + bytes, kSentinel)), m_cbPayload(bytes)
    {
    }

    uint8_t *Payload() noexcept { return m_region.Data() + kFront; }
    bool FrontIntact() const noexcept { return AllSentinel(m_region.Data(), kFront); }
    bool PayloadUntouched() const noexcept { return AllSentinel(m_region.Data() + kFront, m_cbPayload); }

private:
    static bool AllSentinel(const uint8_t *p, size_t n) noexcept
    {
        return std::all_of(p, p + n, [](uint8_t b) { return b == kSentinel; });
    }

    CGuardedBytes m_region;
    size_t m_cbPayload;
};

uint16_t PickBits(FuzzedDataProvider &in)
{
    constexpr uint16_t kBits[] = {8, 16, 24, 32, 0, 12, 20, 40, 64};
    return in.ConsumeBool() ? in.PickValueInArray(kBits) : in.ConsumeIntegral<uint16_t>();
}

TRV7WaveFormat PickFormat(FuzzedDataProvider &in)
{
    TRV7WaveFormat format{};
    format.wFormatTag = in.ConsumeBool() ? 1 : in.ConsumeIntegral<uint16_t>();
    format.wBitsPerSample = PickBits(in);
    if (in.ConsumeBool()) {
        format.nChannels = in.ConsumeIntegralInRange<uint16_t>(1, 40);
        const auto stride = in.ConsumeIntegralInRange<uint16_t>(1, 5);
        format.nBlockAlign = static_cast<uint16_t>(format.nChannels * stride +
                                                   in.ConsumeIntegralInRange<uint16_t>(0, 3));
    } else {
        format.nChannels = in.ConsumeIntegral<uint16_t>();
        format.nBlockAlign = in.ConsumeIntegral<uint16_t>();
    }
    format.nSamplesPerSec = in.ConsumeIntegral<uint32_t>();
    format.nAvgBytesPerSec = in.ConsumeIntegral<uint32_t>();
    format.cbSize = in.ConsumeIntegral<uint16_t>();
    return format;
}

struct Stream
{
    TRV7WaveFormat format{};
    CSampleLayout layout;  // of the format, its level kernel in the variant the input picked
    CMeterHistory history;
    int64_t clock = 0;
};

void Capture(FuzzedDataProvider &in, Stream &s)
{
    const uint32_t length = in.ConsumeBool() ? in.ConsumeIntegralInRange<uint32_t>(0, 4096)
                                             : in.ConsumeIntegralInRange<uint32_t>(0, kMaxLength);
    int64_t start, stop;
    if (in.ConsumeBool()) {
        // Wrapping in unsigned arithmetic: a stream may run up to the end of time.
        const auto duration = static_cast<uint64_t>(in.ConsumeIntegralInRange<int64_t>(-10, 1000000));
        start = s.clock;
        stop = static_cast<int64_t>(static_cast<uint64_t>(start) + duration);
    } else {
        start = in.ConsumeIntegral<int64_t>();
        stop = in.ConsumeIntegral<int64_t>();
    }
    s.clock = stop;
    std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(length);
    bytes.resize(length, 0x5C);
    const CGuardedBytes data(bytes);
    const uint8_t *const pointer = in.ConsumeIntegralInRange<int>(0, 15) == 0 ? nullptr : data.Data();
    CaptureIn(s.history, start, stop, length, pointer, s.layout);
    FUZZ_CHECK(!s.history.HasHistory() || s.history.HistoryBytes() % CMeterHistory::kDepth == 0);
}

int64_t PickTime(FuzzedDataProvider &in, const CMeterHistory &history)
{
    const uint64_t end = static_cast<uint64_t>(history.HistoryEnd());
    const uint64_t span = static_cast<uint64_t>(history.HistorySpan());
    const auto delta = static_cast<uint64_t>(in.ConsumeIntegralInRange<int64_t>(-2000000, 2000000));
    // Wrapping in unsigned arithmetic and back: times near either end of the range.
    switch (in.ConsumeIntegralInRange<int>(0, 2)) {
    case 0: return static_cast<int64_t>(end + delta);
    case 1: return static_cast<int64_t>(end - span + delta);
    default: return in.ConsumeIntegral<int64_t>();
    }
}

void Query(FuzzedDataProvider &in, Stream &s)
{
    const int64_t tStart = PickTime(in, s.history);
    const int64_t tDuration = in.ConsumeBool() ? in.ConsumeIntegralInRange<int64_t>(-10, 2000000)
                                               : in.ConsumeIntegral<int64_t>();
    const unsigned nulls = in.ConsumeIntegralInRange<unsigned>(0, 7) < 6 ? 0 : in.ConsumeIntegralInRange<unsigned>(1, 7);

    CGuardedOutput end(sizeof(int64_t)), format(sizeof(TRV7WaveFormat)),
        levels(size_t{s.format.nChannels} * sizeof(int32_t));
    auto *const pEnd = (nulls & 1) ? nullptr : reinterpret_cast<int64_t *>(end.Payload());
    auto *const pFormat = (nulls & 2) ? nullptr : reinterpret_cast<TRV7WaveFormat *>(format.Payload());
    auto *const pLevels = (nulls & 4) ? nullptr : reinterpret_cast<int32_t *>(levels.Payload());
    const LevelResult result =
        s.history.ComputeLevels(s.format, tStart, tDuration, pEnd, pFormat, pLevels);

    FUZZ_CHECK(end.FrontIntact() && format.FrontIntact() && levels.FrontIntact());
    const TRV7ByteWindow window = s.history.MapWindow(tStart, tDuration);
    if (window.fit != WindowFit::Outside) {
        FUZZ_CHECK(window.offset >= 0 && window.offset < s.history.HistoryBytes());
        FUZZ_CHECK(window.bytes >= 0 && window.offset + window.bytes < s.history.HistoryBytes());
    }

    LevelResult expected = LevelResult::NoData;
    if (window.fit != WindowFit::Outside && nulls != 0)
        expected = LevelResult::NullPointer;
    else if (window.fit == WindowFit::Inside && HasFrames(s.format))
        expected = LevelResult::Measured;
    FUZZ_CHECK(result == expected);

    switch (result) {
    case LevelResult::NullPointer:
        FUZZ_CHECK(end.PayloadUntouched() && format.PayloadUntouched() && levels.PayloadUntouched());
        break;
    case LevelResult::NoData:
        FUZZ_CHECK(format.PayloadUntouched() && levels.PayloadUntouched());
        FUZZ_CHECK(!pEnd || *pEnd == 0);
        break;
    case LevelResult::Measured:
        FUZZ_CHECK(*pEnd == s.history.HistoryEnd());
        FUZZ_CHECK(std::memcmp(pFormat, &s.format, sizeof s.format) == 0);
        for (unsigned ch = 0; ch < s.format.nChannels; ++ch)
            FUZZ_CHECK(pLevels[ch] >= 0);
        if (window.bytes == 0)
            for (unsigned ch = 0; ch < s.format.nChannels; ++ch)
                FUZZ_CHECK(pLevels[ch] == 0);
        break;
    }
}

} // namespace

// The capture copies as in the module once its first filter is made, with
// the processor's best byte primitives: their vector loads and stores then
// run against the guard pages and the sanitizers too.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    trv7ipp::SelectBestVariant();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    Stream s;
    while (in.remaining_bytes() != 0) {
        switch (in.ConsumeIntegralInRange<int>(0, 3)) {
        case 0:
            s.format = PickFormat(in);
            s.layout = CSampleLayout::Of(s.format).WithKernelIsa(in.PickValueInArray(kKernelIsas));
            s.history.ChangeLayout(s.layout);
            break;
        case 1:
        case 2: Capture(in, s); break;
        default: Query(in, s); break;
        }
    }
    return 0;
}
