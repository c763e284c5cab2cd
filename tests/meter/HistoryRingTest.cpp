// The history keeps its chunks as a ring; every answer, levels and
// statistics, must be the one a plainly shifting history gives. Both are driven with the same random
// streams: chunk sizes that are and are not whole frames, short, long,
// empty and missing samples, format changes, stops and restarts, and
// reconnections in formats that read the same or differently, and queries
// of random windows, many of them across the ring's wrap.
#include "meter/core/CFrameWindow.h"
#include "meter/core/CLevelStatistics.h"
#include "meter/core/KernelIsa.h"
#include "meter/core/CMeterHistory.h"
#include "meter/core/CSampleLayout.h"
#include "meter/core/LevelKernel.h"

#include "HistoryCapture.h"
#include "HistoryView.h"
#include "PcmFrames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The history as it was first written: the store moves on by one chunk for
// every sample, and a window is one run of the store.
class CShiftingHistory
{
public:
    void ChangeLayout(const CSampleLayout &layout)
    {
        if (!layout.ReadsLike(m_layout))
            std::fill(m_store.begin(), m_store.end(), layout.Silence());
        m_layout = layout;
    }

    void CaptureSample(int64_t start, int64_t stop, uint32_t length, const uint8_t *data,
                       const CSampleLayout &layout)
    {
        if (length == 0 || !data)
            return;
        ChangeLayout(layout);
        const uint8_t silence = layout.Silence();
        if (m_store.empty()) {
            int64_t duration;
            if (__builtin_sub_overflow(stop, start, &duration) ||
                __builtin_mul_overflow(duration, int64_t{8}, &m_span))
                return;
            m_chunk = length;
            m_store.assign(size_t{8} * length, silence);
        }
        std::memmove(m_store.data(), m_store.data() + m_chunk, m_store.size() - m_chunk);
        uint8_t *const newest = m_store.data() + m_store.size() - m_chunk;
        // A shorter sample ends its chunk.
        const size_t taken = std::min<size_t>(length, m_chunk);
        std::memset(newest, silence, m_chunk - taken);
        std::memcpy(newest + m_chunk - taken, data, taken);
        m_end = stop;
    }

    LevelResult ComputeLevels(const TRV7WaveFormat &format, int64_t tStart, int64_t tDuration,
                              int64_t *ptEnd, TRV7WaveFormat *pFormatOut, int32_t *pLevels) const
    {
        const uint64_t bytes = m_store.size();
        // begin < tStart < end, with begin = end - span taken without wrapping.
        const uint64_t fromEnd = static_cast<uint64_t>(m_end) - static_cast<uint64_t>(tStart);
        if (m_store.empty() || tStart == 0 || tStart >= m_end || m_span <= 0 ||
            fromEnd >= static_cast<uint64_t>(m_span)) {
            if (ptEnd)
                *ptEnd = 0;
            return LevelResult::NoData;
        }
        if (!ptEnd || !pFormatOut || !pLevels)
            return LevelResult::NullPointer;
        const uint64_t span = static_cast<uint64_t>(m_span);
        const uint64_t offset = MulDivFloor(span - fromEnd, bytes, span);
        const uint64_t windowBytes =
            tDuration > 0 ? MulDivFloor(bytes, static_cast<uint64_t>(tDuration), span) : 0;
        if ((tDuration > 0 && windowBytes >= bytes - offset) || !HasFrames(format)) {
            *ptEnd = 0;
            return LevelResult::NoData;
        }
        // Frames from the aligned offset on while they begin before the
        // window's end; a frame the store's end cuts off is read as far as
        // it goes, and ends the walk.
        const uint64_t blockAlign = format.nBlockAlign;
        const uint64_t aligned = offset - offset % blockAlign;
        TRV7FrameRun run{m_store.data() + aligned, 0, 0};
        for (uint64_t pos = aligned; pos < aligned + windowBytes; pos += blockAlign) {
            if (pos + blockAlign > bytes) {
                run.tailBytes = static_cast<size_t>(bytes - pos);
                break;
            }
            ++run.frames;
        }
        CSampleLayout::Of(format).LevelKernel()(&run, 1, format.nBlockAlign, format.nChannels, windowBytes,
                                                pLevels);
        std::memcpy(pFormatOut, &format, sizeof format);
        *ptEnd = m_end;
        return LevelResult::Measured;
    }

    const std::vector<uint8_t> &Store() const { return m_store; }
    int64_t End() const { return m_end; }
    int64_t Span() const { return m_span; }

private:
    std::vector<uint8_t> m_store;
    CSampleLayout m_layout;
    uint32_t m_chunk = 0;
    int64_t m_span = 0;
    int64_t m_end = 0;
};

// xorshift64*: the same streams on every platform.
class CRandom
{
public:
    explicit CRandom(uint64_t seed) : m_state(seed * 0x9E3779B97F4A7C15u + 1) {}
    uint64_t Next()
    {
        m_state ^= m_state >> 12;
        m_state ^= m_state << 25;
        m_state ^= m_state >> 27;
        return m_state * 0x2545F4914F6CDD1Du;
    }
    uint64_t Below(uint64_t n) { return Next() % n; }
    int64_t Between(int64_t low, int64_t high)
    {
        return low + static_cast<int64_t>(Below(static_cast<uint64_t>(high - low) + 1));
    }
    bool OneIn(uint64_t n) { return Below(n) == 0; }

private:
    uint64_t m_state;
};

TRV7WaveFormat RandomFormat(CRandom &random)
{
    constexpr uint16_t kBits[] = {8, 16, 24, 32, 8, 16, 12, 40};
    const auto channels = static_cast<uint16_t>(random.OneIn(8) ? random.Between(33, 40)
                                                                : random.Between(1, 8));
    const auto bits = kBits[random.Below(8)];
    const auto stride = static_cast<uint16_t>(random.OneIn(4) ? random.Between(1, 5)
                                                              : std::max(1, bits / 8));
    const auto blockAlign = static_cast<uint16_t>(channels * stride +
                                                  (random.OneIn(6) ? random.Between(1, 3) : 0));
    TRV7WaveFormat format = MakeFormat(channels, bits, blockAlign, 8000);
    if (random.OneIn(20))
        format.nBlockAlign = 0;
    return format;
}

// Figures from sums of doubles may round differently where the ring splits
// the frames, once samples are wide enough that their squares pass 2^53 in
// sum; counts and peaks, and every figure of narrower samples, are exact.
bool SameFigures(const TRV7ChannelFigures &a, const TRV7ChannelFigures &b, bool exact)
{
    const auto close = [exact](double x, double y) {
        return exact ? x == y : std::fabs(x - y) <= 1e-12 * std::max(1.0, std::fabs(x));
    };
    return a.clipped == b.clipped && a.peak == b.peak && close(a.mean, b.mean) &&
           close(a.rms, b.rms);
}

// The statistics of one window from both histories, as the meter core asks
// for them; false when they differ.
bool SameStatistics(CMeterHistory &ring, const CShiftingHistory &model,
                    const TRV7WaveFormat &format, int64_t tStart, int64_t tDuration)
{
    const CSampleLayout layout = CSampleLayout::FromWaveFormat(
        SampleEncoding::Integer, reinterpret_cast<const uint8_t *>(&format), sizeof format);
    if (!layout.Measurable() || !ring.HasHistory() || tDuration < 0)
        return true;
    const uint32_t blockAlign = layout.BlockAlign();
    const CFrameWindow windows[2] = {
        CFrameWindow::Map({ring.HistoryEnd(), ring.HistorySpan(), ring.HistoryBytes()}, blockAlign,
                          tStart, tDuration),
        CFrameWindow::Map({model.End(), model.Span(), static_cast<int64_t>(model.Store().size())},
                          blockAlign, tStart, tDuration)};
    if (windows[0].Inside() != windows[1].Inside() ||
        windows[0].FirstFrame() != windows[1].FirstFrame() || windows[0].Frames() != windows[1].Frames())
        return false;
    if (!windows[0].Inside())
        return true;
    const auto first = static_cast<size_t>(windows[0].FirstFrame()) * blockAlign;
    const auto frames = static_cast<size_t>(windows[0].Frames());
    // Every variant of the kernel the processor offers, each on both.
    for (const TRV7KernelIsa isa : kKernelIsas) {
        if (!KernelIsaAvailable(isa))
            continue;
        const TRV7StatisticsKernel kernel = ChooseStatisticsKernel(layout.Encoding(), layout.ContainerBytes(), isa);
        std::vector<TRV7ChannelFigures> figures[2] = {std::vector<TRV7ChannelFigures>(layout.Channels()),
                                                      std::vector<TRV7ChannelFigures>(layout.Channels())};
        CLevelStatistics fromRing(layout, kernel, figures[0].data());
        ring.ForEachRun(first, frames, blockAlign,
                        [&](const uint8_t *run, size_t count) { fromRing.Add(run, count); });
        fromRing.Finish();
        CLevelStatistics fromModel(layout, kernel, figures[1].data());
        fromModel.Add(model.Store().data() + first, frames);
        fromModel.Finish();
        if (fromRing.Frames() != fromModel.Frames())
            return false;
        const bool exact = layout.ContainerBytes() <= 2;
        for (size_t ch = 0; ch < figures[0].size(); ++ch)
            if (!SameFigures(figures[0][ch], figures[1][ch], exact))
                return false;
    }
    return true;
}

struct Divergence
{
    std::string what;
    bool found() const { return !what.empty(); }
};

// A generation held for a reader while the stream goes on: its bytes and end
// time must stay those it had when the writer answered.
struct Held
{
    std::unique_ptr<CMeterHistory::CHold> hold;
    bool answered = false;
    std::vector<uint8_t> bytes;
    int64_t end = 0;
};

// One random stream through both histories; the first difference, if any.
// Now and then a reader holds a generation (as a reader the writer laps
// would) for a while, so that the writer takes store places out of its ring
// and puts spare ones in; a long stream goes round the ring many times.
Divergence RunStream(uint64_t seed)
{
    CRandom random(seed);
    // Some streams start their generation counts just before they wrap.
    CMeterHistory ring(random.OneIn(4) ? static_cast<uint32_t>(0u - random.Between(1, 40)) : 0u);
    CShiftingHistory model;
    TRV7WaveFormat format = RandomFormat(random);
    const auto chunk = static_cast<uint32_t>(random.OneIn(3) ? format.nBlockAlign * random.Between(1, 40)
                                                             : random.Between(1, 300));
    const int64_t sampleTime = random.Between(1, 100000);
    int64_t clock = random.OneIn(4) ? random.Between(-1000000, 1000000) : 0;
    std::vector<uint8_t> sample;

    const int events = static_cast<int>(random.OneIn(8) ? random.Between(24, 160) : random.Between(1, 24));
    Held held;
    for (int e = 0; e < events; ++e) {
        const uint64_t kind = random.Below(16);
        if (!held.hold && random.OneIn(6)) {
            held.hold = std::make_unique<CMeterHistory::CHold>(ring);
            held.answered = false;
        }
        if (held.hold && (kind == 0 || random.OneIn(12))) {
            // Let go, but first the held generation must be as it was.
            CHistorySnapshot snapshot;
            if (held.answered && (!held.hold->Answered(snapshot) || snapshot.HistoryEnd() != held.end ||
                                  SnapshotBytesOf(snapshot) != held.bytes))
                return {"event " + std::to_string(e) + ": the held generation ending " +
                        std::to_string(held.end) + " changed"};
            held.hold.reset();
        }
        if (kind == 0) {
            format = RandomFormat(random);  // a reconnection, with no reader inside
            ring.ChangeLayout(CSampleLayout::Of(format));
            model.ChangeLayout(CSampleLayout::Of(format));
        } else if (kind == 1) {
            clock = random.Between(-1000000, 1000000);  // stopped and run again, or a seek
        } else if (kind < 10) {
            uint32_t length = chunk;
            if (random.OneIn(4))
                length = static_cast<uint32_t>(random.Between(0, chunk));
            else if (random.OneIn(5))
                length = static_cast<uint32_t>(random.Between(chunk, 3 * chunk));
            sample.resize(length);
            for (auto &b : sample)
                b = static_cast<uint8_t>(random.Next() >> 56);
            const uint8_t *const data = random.OneIn(30) ? nullptr : sample.data();
            const int64_t stop = clock + (random.OneIn(10) ? random.Between(-10, 3 * sampleTime) : sampleTime);
            const CSampleLayout layout = CSampleLayout::Of(format);
            CaptureIn(ring, clock, stop, length, data, layout);
            model.CaptureSample(clock, stop, length, data, layout);
            clock = stop;
            CHistorySnapshot snapshot;
            if (held.hold && !held.answered && held.hold->Answered(snapshot)) {
                held.answered = true;
                held.bytes = model.Store();
                held.end = model.End();
                if (snapshot.HistoryEnd() != held.end || SnapshotBytesOf(snapshot) != held.bytes)
                    return {"event " + std::to_string(e) + ": the writer held another generation"};
            }
        }
        const int queries = kind >= 10 ? 3 : 1;
        for (int q = 0; q < queries; ++q) {
            const int64_t span = ring.HistorySpan();
            const int64_t tStart = random.OneIn(10) ? random.Between(-2, 2)
                                                    : ring.HistoryEnd() - random.Between(-10, span + 10);
            const int64_t tDuration = random.OneIn(10) ? random.Between(-5, 5) : random.Between(0, span);
            const size_t channels = format.nChannels;
            int64_t ends[2] = {-1, -1};
            TRV7WaveFormat formats[2];
            std::memset(formats, 0xCD, sizeof formats);
            std::vector<int32_t> levels[2] = {std::vector<int32_t>(channels + 1, -7),
                                              std::vector<int32_t>(channels + 1, -7)};
            const LevelResult results[2] = {
                ring.ComputeLevels(format, tStart, tDuration, &ends[0], &formats[0], levels[0].data()),
                model.ComputeLevels(format, tStart, tDuration, &ends[1], &formats[1], levels[1].data())};
            if (results[0] != results[1] || ends[0] != ends[1] ||
                std::memcmp(&formats[0], &formats[1], sizeof formats[0]) != 0 || levels[0] != levels[1])
                return {"event " + std::to_string(e) + ": window " + std::to_string(tStart) + "+" +
                        std::to_string(tDuration) + " of a history ending " +
                        std::to_string(ring.HistoryEnd())};
            if (!SameStatistics(ring, model, format, tStart, tDuration))
                return {"event " + std::to_string(e) + ": statistics of window " +
                        std::to_string(tStart) + "+" + std::to_string(tDuration)};
        }
    }
    std::vector<uint8_t> bytes = HistoryBytesOf(ring);
    if (!ring.HasHistory())
        bytes.assign(model.Store().size(), 0);
    else if (bytes.size() != model.Store().size())
        return {"history lengths differ"};
    if (bytes != model.Store())
        return {"the kept bytes differ"};
    return {};
}

// Every frame range, at every place of the ring's start and after a held
// generation has mixed the store's places: the runs hold the history's
// bytes of the range in order; at most three while the places are in ring
// order.
TEST(HistoryRing, FrameRunsHoldTheRangeInOrder)
{
    constexpr int kHoldAt = 12, kLetGoAt = 30;
    for (const uint32_t chunk : {1u, 3u, 7u, 10u}) {
        CMeterHistory ring;
        std::unique_ptr<CMeterHistory::CHold> hold;
        for (int capture = 0; capture < 48; ++capture) {
            if (capture == kHoldAt)
                hold = std::make_unique<CMeterHistory::CHold>(ring);
            if (capture == kLetGoAt)
                hold.reset();
            std::vector<uint8_t> sample(chunk);
            for (uint32_t i = 0; i < chunk; ++i)
                sample[i] = static_cast<uint8_t>(capture * chunk + i);
            CaptureIn(ring, capture * 10, capture * 10 + 10, chunk, sample.data(), CSampleLayout{});
            // Chunk k holds capture (capture - 7 + k), silence before the first.
            std::vector<uint8_t> bytes;
            for (int k = 0; k < 8; ++k) {
                const int held = capture - 7 + k;
                for (uint32_t i = 0; i < chunk; ++i)
                    bytes.push_back(held < 0 ? CSampleLayout{}.Silence() : static_cast<uint8_t>(held * chunk + i));
            }
            for (size_t blockAlign = 1; blockAlign <= 9; ++blockAlign)
                for (size_t first = 0; first < bytes.size(); first += blockAlign)
                    for (size_t frames = 0; first + frames * blockAlign <= bytes.size(); ++frames) {
                        const size_t end = first + frames * blockAlign;
                        const size_t tail = end < bytes.size() && bytes.size() - end < blockAlign
                                                ? bytes.size() - end
                                                : 0;
                        TRV7FrameRun runs[CMeterHistory::kMaxRuns];
                        CHistoryBounce bounce;
                        size_t count = 0;
                        ASSERT_TRUE(ring.Latest().FrameRuns(first, frames, tail, blockAlign, runs,
                                                            count, bounce));
                        ASSERT_LE(count, capture <= kHoldAt + int{CMeterHistory::kDepth}
                                             ? size_t{3}
                                             : CMeterHistory::kMaxRuns);
                        std::vector<uint8_t> read;
                        size_t framesRead = 0;
                        for (size_t r = 0; r < count; ++r) {
                            read.insert(read.end(), runs[r].first,
                                        runs[r].first + runs[r].frames * blockAlign + runs[r].tailBytes);
                            framesRead += runs[r].frames;
                            ASSERT_TRUE(runs[r].tailBytes == 0 || r + 1 == count);
                        }
                        ASSERT_EQ(framesRead, frames);
                        ASSERT_TRUE(std::equal(read.begin(), read.end(), bytes.begin() + first,
                                               bytes.begin() + end + tail) &&
                                    read.size() == end + tail - first)
                            << "chunk " << chunk << ", capture " << capture << ", frames of "
                            << blockAlign << " from " << first << ": " << frames << " + " << tail;
                    }
        }
    }
}

TEST(HistoryRing, AnswersAsTheShiftingHistoryDoes)
{
    constexpr uint64_t kStreams = 100000;
    for (uint64_t seed = 1; seed <= kStreams; ++seed) {
        const Divergence divergence = RunStream(seed);
        ASSERT_FALSE(divergence.found()) << "stream " << seed << ", " << divergence.what;
    }
}

} // namespace
