// The loudness meter the filter owns: BS.1770-4 loudness as EBU Tech 3341
// ("EBU Mode") and Tech 3342 (loudness range) specify, with sample and true
// peak per channel, measured on the streaming thread as the audio passes,
// kept per 100 ms step for a long span (CLoudnessHistory), and for the
// whole stream in constant memory (CLoudnessHistogram). Platform-neutral.
//
// What is measured: every measurable layout (CSampleLayout): integers of 8,
// 16, 24 and 32 bits (valid bits below the container read from its top bits,
// full scale that of the container), floats of 32 and 64 bits, full scale
// 1.0; a float NaN reads 0, and a float beyond +-2^24 (+144 dBFS), infinity
// included, reads +-2^24. Rates from 8 to 192 kHz.
//
// Channel weights (BS.1770-4): left, right, centre (and the other front
// channels) 1.0; the surrounds, back and side left and right, 1.41; the LFE
// 0 (left out of the loudness, still given its peaks); every other
// channel 1.0. Channel i is the speaker of the i-th set bit of the
// extensible format's dwChannelMask (channels beyond its bits weigh 1.0).
// Without a mask (a plain format, or a mask of 0) the channel count stands
// for the default layout of Windows' speaker configurations:
//   1 mono; 2 L R; 3 L R C; 4 L R Ls Rs; 5 L R C Ls Rs; 6 L R C LFE Ls Rs;
//   7 L R C LFE Ls Rs Cs (back centre 1.0); 8 L R C LFE Ls Rs Lss Rss (7.1:
//   back and side pairs 1.41); more than 8: every channel 1.0.
//
// The figures: momentary (400 ms) and short-term (3 s) loudness, ungated;
// integrated loudness over 400 ms blocks a step (100 ms) apart, gated at
// -70 LUFS and then -10 LU below the mean of the blocks above; loudness range
// over short-term values a step (100 ms) apart, the 3 s ending at every step
// boundary from the 30th on, gated at -70 LUFS and -20 LU, the 95th
// less the 10th percentile (nearest rank, round((n - 1) p)); true peak per
// channel (CTruePeakMeter), sample peak per channel. Loudness in LUFS, ranges
// in LU, true peak in dBTP, sample peak in dBFS; nothing below
// kLoudnessFloor, never NaN (LoudnessTypes.h).
//
// Stream time: the meter counts frames. The first capture after Start or
// Reset gives the origin (its start time); from then on frame i stands for
// origin + i / rate, whatever later samples' times say (a seek, a flush or a
// stop resets the measurement, so a new stream time comes with a new origin).
// Only whole steps count: the frames of a step not yet complete are in no
// figure.
//
// Reset rules, for the filter to follow:
//   - Start: on every connection or change of media type. A layout that reads
//     like the current one at the same rate and channel weights keeps the
//     measurement; any other starts it anew (and may reallocate: no capture
//     and no query may run meanwhile).
//   - Reset: on flush, new segment (seek) and stop: the measurement anew,
//     format and store kept. Safe against concurrent queries.
//   - Free: on disconnection: the store goes; queries answer NoData.
//
// Threads: Start and Free alone, Capture and Reset on one thread (the
// streaming one), queries on any thread at the same time, without a lock on
// either side (CLoudnessHistory's sequence check). A capture never waits.
#pragma once

#include "meter/core/CKWeightingFilter.h"
#include "meter/core/CLoudnessHistogram.h"
#include "meter/core/CLoudnessHistory.h"
#include "meter/core/CSampleLayout.h"
#include "meter/core/CTruePeakMeter.h"
#include "meter/core/LoudnessTypes.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

class CLoudnessMeter
{
public:
    // The BS.1770-4 weight of the surround channels.
    static constexpr float kSurroundWeight = 1.41f;

    // The weights of `channels` channels of `channelMask` (0: none stated),
    // by the rule above; `weights` has `channels` entries.
    static void ChannelWeights(uint32_t channelMask, unsigned channels, float *weights) noexcept;

    // A meter keeping spanSteps steps (CLoudnessHistory::KeptSteps), its
    // step store within maxStoreBytes.
    explicit CLoudnessMeter(uint32_t spanSteps = CLoudnessHistory::kDefaultSpanSteps,
                            uint64_t maxStoreBytes = CLoudnessHistory::kDefaultMaxStoreBytes) noexcept;
    CLoudnessMeter(const CLoudnessMeter &) = delete;
    CLoudnessMeter &operator=(const CLoudnessMeter &) = delete;

    // Measures `layout` at `rate` with the channels of `channelMask` from
    // now on (the reset rules above). False, and no measurement until the
    // next Start, for a layout that is not measurable, a rate outside 8 to
    // 192 kHz, or a store that cannot be had.
    bool Start(const CSampleLayout &layout, uint32_t rate, uint32_t channelMask) noexcept;
    void Reset() noexcept;
    void Free() noexcept;
    bool Measuring() const noexcept { return m_bMeasuring; }

    // One media sample's bytes, [start, stop) its stream time (only the
    // first one's start is read: the origin). Bytes of a frame cut off at
    // the end are kept for the next sample. Ignored while not measuring.
    void Capture(int64_t start, int64_t stop, const uint8_t *data, size_t length) noexcept;

    // Queries (any thread). The window's figures and up to `count` channels'
    // peaks (arrays may be null): CLoudnessHistory::Window.
    LoudnessResult QueryWindow(int64_t tStart, int64_t tDuration, TRV7LoudnessFigures *pFigures,
                               double *pTruePeaks, double *pSamplePeaks, unsigned count) const noexcept;
    // Momentary and short-term loudness ending at `t`: CLoudnessHistory::EndingAt.
    LoudnessResult MomentaryAt(int64_t t, double *pLufs) const noexcept;
    LoudnessResult ShortTermAt(int64_t t, double *pLufs) const noexcept;
    // Since the measurement started, however long ago: the same figures
    // (integrated and range from the histograms), NoData before the first
    // whole step.
    LoudnessResult WholeStream(TRV7LoudnessFigures *pFigures, double *pTruePeaks,
                               double *pSamplePeaks, unsigned count) const noexcept;
    // The kept span (CLoudnessHistory::Span).
    LoudnessResult KeptSpan(int64_t *ptStart, int64_t *ptEnd) const noexcept;

    unsigned Channels() const noexcept { return m_History.Channels(); }
    uint32_t Rate() const noexcept { return m_nRate; }
    // Bytes of everything Start allocated.
    uint64_t StoreBytes() const noexcept;

    // How a block of frames becomes the meter's samples: interleaved doubles
    // for the K-weighting, each channel's floats for the true peak, and the
    // sample peaks raised; chosen once per layout.
    // `keep` masks an integer container's padding bits off.
    using Converter = void (*)(const uint8_t *frames, size_t count, size_t blockAlign, unsigned channels,
                               int32_t keep, unsigned stride, double *samples, float *const *lines,
                               float *samplePeaks) noexcept;

private:
    void Measure(const uint8_t *frames, size_t count) noexcept;
    void EndStep() noexcept;

    uint32_t m_nSpanSteps;
    uint64_t m_cbMaxStore;
    bool m_bMeasuring = false;
    CSampleLayout m_Layout;
    uint32_t m_nRate = 0;
    std::unique_ptr<float[]> m_pWeights;
    CKWeightingFilter m_KWeighting;
    CTruePeakMeter m_TruePeak;
    CLoudnessHistory m_History;
    CLoudnessHistogram m_Blocks;      // 400 ms blocks, for the integrated loudness
    CLoudnessHistogram m_ShortTerms;  // every step's short-term value, for the range

    // The writer's working state.
    Converter m_pConvert = nullptr;
    int32_t m_nKeep = -1;
    size_t m_cBlockFrames = 0;
    std::unique_ptr<float *[]> m_pLines;    // each channel's true-peak input
    std::unique_ptr<double[]> m_pSamples;   // a block of frames, K-weighted in place
    std::unique_ptr<double[]> m_pEnergies;  // this step's, per channel (Stride entries)
    std::unique_ptr<float[]> m_pSamplePeaks;
    std::unique_ptr<float[]> m_pTruePeaks;
    std::unique_ptr<uint8_t[]> m_pCarry;    // the front of a frame cut off
    size_t m_cbCarry = 0;
    int64_t m_cFrames = 0;                  // frames since the origin
    int64_t m_nStepEnd = 0;                 // first frame of the next step

    // The whole stream's running figures, read by queries.
    std::atomic<float> m_MaxMomentary{0};   // mean weighted energy
    std::atomic<float> m_MaxShortTerm{0};
    std::unique_ptr<std::atomic<float>[]> m_pStreamPeaks;  // [channel][sample, true]
};
