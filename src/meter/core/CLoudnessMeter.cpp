#include "meter/core/CLoudnessMeter.h"

#include "meter/core/SampleTraits.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

using namespace trv7loudness;

namespace {

// Frames converted and filtered at a time: a few kilobytes of doubles.
constexpr size_t kBlockSamples = 4096;
constexpr size_t kMostBlockFrames = 256;
// Floats beyond this magnitude, infinities included, read as it.
constexpr double kFloatCap = 16777216.0;  // 2^24

// The speakers of dwChannelMask, bit by bit, and the default masks of the
// plain formats of one to eight channels.
constexpr uint32_t kFrontLeft = 0x1, kFrontRight = 0x2, kFrontCentre = 0x4, kLowFrequency = 0x8;
constexpr uint32_t kBackLeft = 0x10, kBackRight = 0x20, kSideLeft = 0x200, kSideRight = 0x400;
constexpr uint32_t kBackCentre = 0x100;
constexpr uint32_t kDefaultMasks[9] = {
    0,
    kFrontCentre,
    kFrontLeft | kFrontRight,
    kFrontLeft | kFrontRight | kFrontCentre,
    kFrontLeft | kFrontRight | kBackLeft | kBackRight,
    kFrontLeft | kFrontRight | kFrontCentre | kBackLeft | kBackRight,
    kFrontLeft | kFrontRight | kFrontCentre | kLowFrequency | kBackLeft | kBackRight,
    kFrontLeft | kFrontRight | kFrontCentre | kLowFrequency | kBackLeft | kBackRight | kBackCentre,
    kFrontLeft | kFrontRight | kFrontCentre | kLowFrequency | kBackLeft | kBackRight | kSideLeft | kSideRight,
};

float SpeakerWeight(uint32_t speaker) noexcept
{
    if (speaker == kLowFrequency)
        return 0.0f;
    if (speaker == kBackLeft || speaker == kBackRight || speaker == kSideLeft || speaker == kSideRight)
        return CLoudnessMeter::kSurroundWeight;
    return 1.0f;
}

template <class Traits>
void ConvertInteger(const uint8_t *frames, size_t count, size_t blockAlign, unsigned channels,
                    int32_t keep, unsigned stride, double *samples, float *const *lines, float *samplePeaks) noexcept
{
    // Full scale is the container's: valid bits below it sit in its top
    // bits, and the padding under them is masked off (eight-bit silence,
    // 128, has no bit below the top one, so the mask commutes with centring).
    constexpr double kScale = 1.0 / Traits::kMaxMagnitude;
    for (size_t f = 0; f < count; ++f, frames += blockAlign, samples += stride) {
        for (unsigned c = 0; c < channels; ++c) {
            const double v = (Traits::Read(frames + c * Traits::kBytes) & keep) * kScale;
            samples[c] = v;
            const float x = static_cast<float>(v);
            lines[c][f] = x;
            const float m = std::fabs(x);
            samplePeaks[c] = m > samplePeaks[c] ? m : samplePeaks[c];
        }
    }
}

template <class Traits>
void ConvertFloat(const uint8_t *frames, size_t count, size_t blockAlign, unsigned channels,
                  int32_t /*keep*/, unsigned stride, double *samples, float *const *lines, float *samplePeaks) noexcept
{
    for (size_t f = 0; f < count; ++f, frames += blockAlign, samples += stride) {
        for (unsigned c = 0; c < channels; ++c) {
            double v = Traits::Read(frames + c * Traits::kBytes);
            // NaN reads 0; a magnitude beyond the cap reads as the cap, so
            // that the filters' state stays finite.
            if (!(v == v))
                v = 0.0;
            v = v < -kFloatCap ? -kFloatCap : (v > kFloatCap ? kFloatCap : v);
            samples[c] = v;
            const float x = static_cast<float>(v);
            lines[c][f] = x;
            const float m = std::fabs(x);
            samplePeaks[c] = m > samplePeaks[c] ? m : samplePeaks[c];
        }
    }
}

CLoudnessMeter::Converter ChooseConverter(const CSampleLayout &layout) noexcept
{
    using namespace trv7samples;
    if (layout.Encoding() == SampleEncoding::Integer) {
        switch (layout.ContainerBytes()) {
        case 1: return ConvertInteger<U8>;
        case 2: return ConvertInteger<S16>;
        case 3: return ConvertInteger<S24>;
        case 4: return ConvertInteger<S32>;
        default: return nullptr;
        }
    }
    if (layout.Encoding() == SampleEncoding::Float) {
        switch (layout.ContainerBytes()) {
        case 4: return ConvertFloat<F32>;
        case 8: return ConvertFloat<F64>;
        default: return nullptr;
        }
    }
    return nullptr;
}

} // namespace

void CLoudnessMeter::ChannelWeights(uint32_t channelMask, unsigned channels, float *weights) noexcept
{
    uint32_t mask = channelMask;
    if (mask == 0)
        mask = channels < 9 ? kDefaultMasks[channels] : 0;
    for (unsigned c = 0; c < channels; ++c) {
        // Channel c is the speaker of the mask's lowest bit still set.
        const uint32_t speaker = mask & (0u - mask);
        mask &= mask - 1;
        weights[c] = speaker ? SpeakerWeight(speaker) : 1.0f;
    }
}

CLoudnessMeter::CLoudnessMeter(uint32_t spanSteps, uint64_t maxStoreBytes) noexcept
    : m_nSpanSteps(spanSteps), m_cbMaxStore(maxStoreBytes)
{
}

bool CLoudnessMeter::Start(const CSampleLayout &layout, uint32_t rate, uint32_t channelMask) noexcept
{
    const unsigned channels = layout.Channels();
    if (!layout.Measurable() || rate < kMinRate || rate > kMaxRate || !ChooseConverter(layout)) {
        Free();
        return false;
    }
    std::unique_ptr<float[]> weights(new (std::nothrow) float[channels]);
    if (!weights) {
        Free();
        return false;
    }
    ChannelWeights(channelMask, channels, weights.get());
    if (m_bMeasuring && layout.ReadsLike(m_Layout) && rate == m_nRate &&
        std::equal(weights.get(), weights.get() + channels, m_pWeights.get()))
        return true;

    Free();
    const unsigned stride = channels + (channels & 1u);
    const size_t blockFrames = std::max<size_t>(1, std::min(kMostBlockFrames, kBlockSamples / stride));
    const uint32_t steps = CLoudnessHistory::KeptSteps(channels, m_nSpanSteps, m_cbMaxStore);
    m_pSamples.reset(new (std::nothrow) double[blockFrames * stride]);
    m_pEnergies.reset(new (std::nothrow) double[stride]);
    m_pSamplePeaks.reset(new (std::nothrow) float[channels]);
    m_pTruePeaks.reset(new (std::nothrow) float[channels]);
    m_pCarry.reset(new (std::nothrow) uint8_t[layout.BlockAlign()]);
    m_pLines.reset(new (std::nothrow) float *[channels]);
    m_pStreamPeaks.reset(new (std::nothrow) std::atomic<float>[size_t{channels} * 2]);
    if (!m_pSamples || !m_pEnergies || !m_pSamplePeaks || !m_pTruePeaks || !m_pCarry || !m_pLines ||
        !m_pStreamPeaks || !m_KWeighting.Start(rate, channels) ||
        !m_TruePeak.Start(rate, channels, blockFrames) || !m_History.Allocate(channels, rate, steps) ||
        !m_Blocks.Allocate() || !m_ShortTerms.Allocate()) {
        Free();
        return false;
    }
    // The padding channel of an odd count reads 0 through every block.
    std::fill(m_pSamples.get(), m_pSamples.get() + blockFrames * stride, 0.0);
    for (unsigned c = 0; c < channels; ++c)
        m_pLines[c] = m_TruePeak.Input(c);
    m_pWeights = std::move(weights);
    m_Layout = layout;
    m_nRate = rate;
    m_pConvert = ChooseConverter(layout);
    const unsigned padding = layout.Encoding() == SampleEncoding::Integer
                                 ? 8u * layout.ContainerBytes() - layout.ValidBits()
                                 : 0u;
    m_nKeep = static_cast<int32_t>(~((uint32_t{1} << padding) - 1));
    m_cBlockFrames = blockFrames;
    m_bMeasuring = true;
    Reset();
    return true;
}

void CLoudnessMeter::Reset() noexcept
{
    if (!m_bMeasuring)
        return;
    // The history's generation is odd from here to the next origin: readers
    // see no data while the whole stream's figures are cleared.
    m_History.Restart();
    m_Blocks.Clear();
    m_ShortTerms.Clear();
    m_MaxMomentary.store(0.0f, std::memory_order_relaxed);
    m_MaxShortTerm.store(0.0f, std::memory_order_relaxed);
    const unsigned channels = m_History.Channels();
    for (size_t i = 0; i < size_t{channels} * 2; ++i)
        m_pStreamPeaks[i].store(0.0f, std::memory_order_relaxed);
    m_KWeighting.Reset();
    m_TruePeak.Reset();
    std::fill(m_pEnergies.get(), m_pEnergies.get() + m_KWeighting.Stride(), 0.0);
    std::fill(m_pSamplePeaks.get(), m_pSamplePeaks.get() + channels, 0.0f);
    std::fill(m_pTruePeaks.get(), m_pTruePeaks.get() + channels, 0.0f);
    m_cbCarry = 0;
    m_cFrames = 0;
    m_nStepEnd = StepFirstFrame(1, m_nRate);
}

void CLoudnessMeter::Free() noexcept
{
    m_bMeasuring = false;
    m_History.Free();
    m_pWeights.reset();
    m_pSamples.reset();
    m_pEnergies.reset();
    m_pSamplePeaks.reset();
    m_pTruePeaks.reset();
    m_pCarry.reset();
    m_pLines.reset();
    m_pStreamPeaks.reset();
    m_pConvert = nullptr;
    m_Layout = CSampleLayout();
    m_nRate = 0;
    m_cbCarry = 0;
}

uint64_t CLoudnessMeter::StoreBytes() const noexcept
{
    if (!m_bMeasuring)
        return 0;
    const uint64_t channels = m_History.Channels();
    const uint64_t stride = m_KWeighting.Stride();
    return m_History.StoreBytes() + 2 * CLoudnessHistogram::kStoreBytes +
           m_cBlockFrames * stride * sizeof(double) +                   // samples
           (m_cBlockFrames + CTruePeakMeter::kTaps + 3) * channels * sizeof(float) +  // true-peak lines
           stride * (6 + 1) * sizeof(double) + channels * 6 * sizeof(float) + m_Layout.BlockAlign();
}

void CLoudnessMeter::Capture(int64_t start, int64_t stop, const uint8_t *data, size_t length) noexcept
{
    (void)stop;
    if (!m_bMeasuring || !data || length == 0)
        return;
    if (!m_History.HasOrigin())
        m_History.SetOrigin(start);
    const size_t blockAlign = m_Layout.BlockAlign();
    if (m_cbCarry) {
        const size_t taken = std::min(blockAlign - m_cbCarry, length);
        std::memcpy(m_pCarry.get() + m_cbCarry, data, taken);
        m_cbCarry += taken;
        data += taken;
        length -= taken;
        if (m_cbCarry < blockAlign)
            return;
        m_cbCarry = 0;
        Measure(m_pCarry.get(), 1);
    }
    const size_t frames = length / blockAlign;
    Measure(data, frames);
    m_cbCarry = length - frames * blockAlign;
    std::memcpy(m_pCarry.get(), data + frames * blockAlign, m_cbCarry);
}

void CLoudnessMeter::Measure(const uint8_t *frames, size_t count) noexcept
{
    const unsigned channels = m_History.Channels();
    const unsigned stride = m_KWeighting.Stride();
    const size_t blockAlign = m_Layout.BlockAlign();
    while (count) {
        const size_t toStep = static_cast<size_t>(m_nStepEnd - m_cFrames);
        const size_t n = std::min({count, m_cBlockFrames, toStep});
        m_pConvert(frames, n, blockAlign, channels, m_nKeep, stride, m_pSamples.get(), m_pLines.get(),
                   m_pSamplePeaks.get());
        m_KWeighting.Process(m_pSamples.get(), n, m_pEnergies.get());
        for (unsigned c = 0; c < channels; ++c)
            m_TruePeak.Process(c, n, &m_pTruePeaks[c]);
        frames += n * blockAlign;
        count -= n;
        m_cFrames += static_cast<int64_t>(n);
        if (m_cFrames == m_nStepEnd)
            EndStep();
    }
}

void CLoudnessMeter::EndStep() noexcept
{
    const unsigned channels = m_History.Channels();
    double weighted = 0.0;
    for (unsigned c = 0; c < channels; ++c)
        weighted += m_pWeights[c] * m_pEnergies[c];
    // The whole stream's peaks before the step count that a reader checks
    // them by: a reader that sees the step sees its peaks.
    for (unsigned c = 0; c < channels; ++c) {
        std::atomic<float> *peak = &m_pStreamPeaks[2 * c];
        if (m_pSamplePeaks[c] > peak[0].load(std::memory_order_relaxed))
            peak[0].store(m_pSamplePeaks[c], std::memory_order_relaxed);
        if (m_pTruePeaks[c] > peak[1].load(std::memory_order_relaxed))
            peak[1].store(m_pTruePeaks[c], std::memory_order_relaxed);
    }
    m_History.Publish(m_pEnergies.get(), m_pSamplePeaks.get(), m_pTruePeaks.get(), weighted);
    const uint32_t steps = m_History.WrittenSteps();

    double energy, frames;
    if (steps >= kMomentarySteps) {
        m_History.LastSteps(kMomentarySteps, &energy, &frames);
        const double mean = energy / frames;
        m_Blocks.Add(mean);
        if (mean > m_MaxMomentary.load(std::memory_order_relaxed))
            m_MaxMomentary.store(static_cast<float>(mean), std::memory_order_relaxed);
    }
    if (steps >= kShortTermSteps) {
        m_History.LastSteps(kShortTermSteps, &energy, &frames);
        const double mean = energy / frames;
        if (mean > m_MaxShortTerm.load(std::memory_order_relaxed))
            m_MaxShortTerm.store(static_cast<float>(mean), std::memory_order_relaxed);
        m_ShortTerms.Add(mean);
    }

    std::fill(m_pEnergies.get(), m_pEnergies.get() + m_KWeighting.Stride(), 0.0);
    std::fill(m_pSamplePeaks.get(), m_pSamplePeaks.get() + channels, 0.0f);
    std::fill(m_pTruePeaks.get(), m_pTruePeaks.get() + channels, 0.0f);
    m_nStepEnd = StepFirstFrame(int64_t{steps} + 1, m_nRate);
}

LoudnessResult CLoudnessMeter::QueryWindow(int64_t tStart, int64_t tDuration, TRV7LoudnessFigures *pFigures,
                                           double *pTruePeaks, double *pSamplePeaks, unsigned count) const noexcept
{
    return m_History.Window(tStart, tDuration, pFigures, pTruePeaks, pSamplePeaks, count);
}

LoudnessResult CLoudnessMeter::MomentaryAt(int64_t t, double *pLufs) const noexcept
{
    return m_History.EndingAt(t, kMomentarySteps, pLufs);
}

LoudnessResult CLoudnessMeter::ShortTermAt(int64_t t, double *pLufs) const noexcept
{
    return m_History.EndingAt(t, kShortTermSteps, pLufs);
}

LoudnessResult CLoudnessMeter::KeptSpan(int64_t *ptStart, int64_t *ptEnd) const noexcept
{
    return m_History.Span(ptStart, ptEnd);
}

LoudnessResult CLoudnessMeter::WholeStream(TRV7LoudnessFigures *pFigures, double *pTruePeaks,
                                           double *pSamplePeaks, unsigned count) const noexcept
{
    if (!pFigures)
        return LoudnessResult::NullPointer;
    if (!m_History.Allocated())
        return LoudnessResult::NoData;
    const unsigned peaks = std::min(count, m_History.Channels());
    // A reader racing a Reset reads again; a writer adding a step meanwhile
    // leaves a state between two steps, which is as good as either.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const uint32_t generation = m_History.BeginRead();
        if ((generation & 1) || m_History.PublishedSteps() == 0)
            return LoudnessResult::NoData;
        TRV7LoudnessFigures figures{};
        m_Blocks.GatedLoudness(kIntegratedRelativeGate, &figures.integrated);
        m_ShortTerms.Range(&figures.range);
        EnergyToLoudness(m_MaxMomentary.load(std::memory_order_relaxed), &figures.maxMomentary);
        EnergyToLoudness(m_MaxShortTerm.load(std::memory_order_relaxed), &figures.maxShortTerm);
        if (!m_History.StillValid(generation))
            continue;
        // Peaks only rise between two restarts: each is read once and checked.
        for (unsigned c = 0; c < peaks; ++c) {
            if (pSamplePeaks)
                MagnitudeToDecibels(m_pStreamPeaks[2 * c].load(std::memory_order_relaxed), &pSamplePeaks[c]);
            if (pTruePeaks)
                MagnitudeToDecibels(m_pStreamPeaks[2 * c + 1].load(std::memory_order_relaxed), &pTruePeaks[c]);
        }
        if (!m_History.StillValid(generation))
            continue;
        *pFigures = figures;
        return LoudnessResult::Measured;
    }
    return LoudnessResult::NoData;
}
