#include "LoudnessSignals.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

} // namespace

void AppendSine(Programme &programme, uint32_t rate, double seconds, double frequency, double peakDb,
                const std::vector<double> &channelPeaksDb, double *phase)
{
    const size_t frames = static_cast<size_t>(std::llround(seconds * rate));
    const double step = 2.0 * kPi * frequency / rate;
    std::vector<double> amplitude(programme.channels, 0.0);
    for (unsigned c = 0; c < programme.channels; ++c) {
        const double db = channelPeaksDb.empty() ? peakDb : channelPeaksDb[c];
        amplitude[c] = std::isinf(db) ? 0.0 : std::pow(10.0, db / 20.0);
    }
    for (size_t f = 0; f < frames; ++f) {
        const double v = std::sin(*phase);
        for (unsigned c = 0; c < programme.channels; ++c)
            programme.samples.push_back(amplitude[c] * v);
        *phase = std::fmod(*phase + step, 2.0 * kPi);
    }
}

void AppendSilence(Programme &programme, uint32_t rate, double seconds)
{
    const size_t frames = static_cast<size_t>(std::llround(seconds * rate));
    programme.samples.insert(programme.samples.end(), frames * programme.channels, 0.0);
}

std::vector<uint8_t> Encode(const Programme &programme, const TestFormat &format)
{
    return Frames(format, static_cast<uint16_t>(programme.channels), programme.Frames(),
                  [&](size_t f, uint16_t c) { return programme.samples[f * programme.channels + c]; });
}

std::vector<double> Decode(const Programme &programme, const TestFormat &format)
{
    std::vector<double> out(programme.samples.size());
    for (size_t i = 0; i < out.size(); ++i) {
        const double v = programme.samples[i];
        if (!format.IsFloat())
            out[i] = static_cast<double>(CodeFor(format, v)) / FullScale(format);
        else if ((format.Bits() / 8u) == 4)
            out[i] = static_cast<double>(static_cast<float>(v));
        else
            out[i] = v;
    }
    return out;
}

void Feed(CLoudnessMeter &meter, const std::vector<uint8_t> &bytes, int64_t origin,
          const std::vector<size_t> &chunk)
{
    size_t at = 0, turn = 0;
    while (at < bytes.size()) {
        size_t n = chunk.empty() ? 0 : chunk[turn++ % chunk.size()];
        if (n == 0 || n > bytes.size() - at)
            n = bytes.size() - at;
        meter.Capture(origin, origin + 1, bytes.data() + at, n);
        at += n;
    }
}

std::vector<size_t> RandomChunks(std::mt19937 &random, size_t total, size_t most)
{
    std::vector<size_t> sizes;
    // Sizes spread over orders of magnitude: single bytes as well as seconds.
    std::uniform_real_distribution<double> exponent(0.0, std::log(static_cast<double>(most)));
    size_t sum = 0;
    while (sum < total) {
        const size_t n = static_cast<size_t>(std::exp(exponent(random)));
        sizes.push_back(n ? n : 1);
        sum += sizes.back();
    }
    return sizes;
}

double RangeOfShortTerms(std::vector<double> values)
{
    std::vector<double> gated;
    double power = 0.0;
    for (double v : values)
        if (v >= trv7loudness::kAbsoluteGate) {
            gated.push_back(v);
            power += std::pow(10.0, v / 10.0);
        }
    if (gated.empty())
        return 0.0;
    const double gate = 10.0 * std::log10(power / gated.size()) + trv7loudness::kRangeRelativeGate;
    values.clear();
    for (double v : gated)
        if (v >= gate)
            values.push_back(v);
    if (values.size() < 2)
        return 0.0;
    std::sort(values.begin(), values.end());
    const double last = static_cast<double>(values.size() - 1);
    return values[static_cast<size_t>(std::lround(last * trv7loudness::kRangeHighPercentile))] -
           values[static_cast<size_t>(std::lround(last * trv7loudness::kRangeLowPercentile))];
}
