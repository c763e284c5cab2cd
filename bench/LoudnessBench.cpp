// The loudness meter's capture against libebur128 doing the same work
// (momentary, short-term, integrated, range and true peak) on the same
// audio, and the queries over an hour of history. Native, built without the
// sanitizer (TRV7_BUILD_BENCH in the native tree); bench/README.md has the
// figures. The ratio is the median of interleaved rounds, with the smallest
// and the largest round's.
#include "meter/core/CLoudnessMeter.h"

#include <ebur128.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kRate = 48000;
constexpr size_t kChunkFrames = 480;  // 10 ms, a media sample's worth
constexpr double kSeconds = 20.0;
constexpr int kRounds = 9;

struct Workload
{
    const char *name;
    unsigned channels;
    SampleEncoding encoding;
    uint16_t containerBytes;
};

// Noise with a level that moves, coded as the workload's bytes, and the
// same samples as libebur128 takes them (int16, int32 or float).
struct Audio
{
    std::vector<uint8_t> bytes;
    std::vector<int16_t> shorts;
    std::vector<int32_t> ints;
    std::vector<float> floats;
};

Audio MakeAudio(const Workload &w, size_t frames)
{
    Audio a;
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (size_t f = 0; f < frames; ++f) {
        const double level = 0.05 + 0.4 * (0.5 + 0.5 * std::sin(f * 1e-4));
        for (unsigned c = 0; c < w.channels; ++c) {
            const double v = level * unit(random);
            if (w.encoding == SampleEncoding::Float) {
                const float x = static_cast<float>(v);
                a.floats.push_back(x);
                uint8_t b[4];
                std::memcpy(b, &x, 4);
                a.bytes.insert(a.bytes.end(), b, b + 4);
            } else if (w.containerBytes == 2) {
                const auto x = static_cast<int16_t>(std::lround(v * 32767));
                a.shorts.push_back(x);
                a.bytes.push_back(static_cast<uint8_t>(x));
                a.bytes.push_back(static_cast<uint8_t>(x >> 8));
            } else {
                const auto x = static_cast<int32_t>(std::lround(v * 8388607));
                a.ints.push_back(static_cast<int32_t>(static_cast<uint32_t>(x) << 8));
                for (int b = 0; b < 3; ++b)
                    a.bytes.push_back(static_cast<uint8_t>(x >> (8 * b)));
            }
        }
    }
    return a;
}

double MeterSeconds(const Workload &w, const Audio &a, size_t frames)
{
    CLoudnessMeter meter;
    meter.Start(CSampleLayout::Make(w.encoding, static_cast<uint16_t>(w.channels), w.containerBytes,
                                    static_cast<uint16_t>(8 * w.containerBytes)),
                kRate, 0);
    const size_t chunk = kChunkFrames * w.channels * w.containerBytes;
    const auto begin = Clock::now();
    for (size_t at = 0; at < a.bytes.size(); at += chunk)
        meter.Capture(0, 1, a.bytes.data() + at, std::min(chunk, a.bytes.size() - at));
    const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    TRV7LoudnessFigures f{};
    meter.WholeStream(&f, nullptr, nullptr, 0);
    if (std::isnan(f.integrated))
        std::printf("?");
    (void)frames;
    return seconds;
}

double ReferenceSeconds(const Workload &w, const Audio &a, size_t frames)
{
    ebur128_state *st = ebur128_init(w.channels, kRate,
                                     EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_LRA |
                                         EBUR128_MODE_TRUE_PEAK);
    const auto begin = Clock::now();
    for (size_t f = 0; f < frames; f += kChunkFrames) {
        const size_t n = std::min(kChunkFrames, frames - f);
        if (!a.shorts.empty())
            ebur128_add_frames_short(st, a.shorts.data() + f * w.channels, n);
        else if (!a.ints.empty())
            ebur128_add_frames_int(st, a.ints.data() + f * w.channels, n);
        else
            ebur128_add_frames_float(st, a.floats.data() + f * w.channels, n);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    double integrated;
    ebur128_loudness_global(st, &integrated);
    ebur128_destroy(&st);
    return seconds;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void Capture(const Workload &w)
{
    const size_t frames = static_cast<size_t>(kSeconds * kRate);
    const Audio audio = MakeAudio(w, frames);
    std::vector<double> ratios, ours, theirs;
    for (int round = 0; round < kRounds; ++round) {
        // The order turns each round, so that neither always runs warm.
        double a, b;
        if (round % 2) {
            a = MeterSeconds(w, audio, frames);
            b = ReferenceSeconds(w, audio, frames);
        } else {
            b = ReferenceSeconds(w, audio, frames);
            a = MeterSeconds(w, audio, frames);
        }
        ours.push_back(a * 1e9 / frames);
        theirs.push_back(b * 1e9 / frames);
        ratios.push_back(a / b);
    }
    std::printf("%-22s meter %6.2f ns/frame  libebur128 %6.2f ns/frame  ratio %.3f [%.3f, %.3f]  (target 0.5)\n",
                w.name, Median(ours), Median(theirs), Median(ratios),
                *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));
}

// An hour of history (at 8 kHz, to fill it quickly: a query's work is by
// steps and channels, not by rate), then the queries over all of it.
void Queries(unsigned channels)
{
    const uint32_t rate = 8000;
    CLoudnessMeter meter;
    meter.Start(CSampleLayout::Make(SampleEncoding::Integer, static_cast<uint16_t>(channels), 2, 16), rate, 0);
    std::mt19937 random(3);
    std::uniform_int_distribution<int> code(-20000, 20000);
    std::vector<uint8_t> second(size_t{rate} * channels * 2);
    for (int s = 0; s < 3600; ++s) {
        const int scale = 1 + (s / 7) % 9;
        for (size_t i = 0; i < second.size(); i += 2) {
            const int v = code(random) / scale;
            second[i] = static_cast<uint8_t>(v);
            second[i + 1] = static_cast<uint8_t>(v >> 8);
        }
        meter.Capture(0, 1, second.data(), second.size());
    }
    int64_t start, end;
    meter.KeptSpan(&start, &end);
    std::vector<double> window, whole, momentary;
    std::vector<double> tp(channels), sp(channels);
    TRV7LoudnessFigures f{};
    for (int round = 0; round < 21; ++round) {
        auto t0 = Clock::now();
        meter.QueryWindow(start, end - start, &f, tp.data(), sp.data(), channels);
        auto t1 = Clock::now();
        meter.WholeStream(&f, tp.data(), sp.data(), channels);
        auto t2 = Clock::now();
        double lufs;
        meter.ShortTermAt(end, &lufs);
        auto t3 = Clock::now();
        window.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        whole.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
        momentary.push_back(std::chrono::duration<double, std::micro>(t3 - t2).count());
    }
    std::printf("hour of %u channels (%.1f s kept): window query %.0f us, whole stream %.0f us, short-term at %.2f us"
                " (medians of 21)\n",
                channels, (end - start) / 1e7, Median(window), Median(whole), Median(momentary));
}

} // namespace

int main()
{
    const Workload workloads[] = {
        {"16-bit stereo", 2, SampleEncoding::Integer, 2},
        {"24-bit 5.1", 6, SampleEncoding::Integer, 3},
        {"32-bit float 8 ch", 8, SampleEncoding::Float, 4},
    };
    std::printf("capture at 48 kHz, %.0f s in 10 ms chunks, %d interleaved rounds:\n", kSeconds, kRounds);
    for (const Workload &w : workloads)
        Capture(w);
    Queries(2);
    Queries(8);
    return 0;
}
