// The loudness meter's history: for every 100 ms step of the stream, each
// channel's K-weighted energy (the sum of the squares of its weighted
// samples), sample peak and true peak, and the channels' weighted energy;
// kept in a ring of a fixed number of steps (one hour by default), and the
// queries over it.
//
// Memory: StepBytes(channels) = 4 + 12 x channels bytes a step, and
// GroupBytes(channels) = 8 x channels bytes per 64 steps (their peaks
// folded), 36 000 steps an hour: 436 512 bytes per channel and hour, and
// 144 000 for the steps themselves (stereo: 1.02 MB an hour; 5.1: 2.76 MB;
// 8 channels: 3.64 MB). The store never exceeds the byte cap it is given
// (64 MiB by default): a format of so many channels that the span would not
// fit keeps fewer steps, and never fewer than a short-term block's
// (KeptSteps; only a cap below 31 such steps is exceeded: the default holds
// 82 steps of 65 535 channels).
//
// Time: step k stands for the stream time [origin + k x 100 ms, origin +
// (k + 1) x 100 ms), where the origin is the start time of the first capture
// since the measurement began; its frames are those from StepFirstFrame(k)
// on (LoudnessTypes.h). A step is kept once all its frames are in; the kept
// span is [origin + oldest x 100 ms, origin + steps x 100 ms).
//
// Window edges: a window [start, start + duration) takes the steps that lie
// wholly inside it, from the first step boundary at or after start to the
// last one at or before start + duration. Its gating blocks (400 ms) and
// short-term blocks (3 s) are those wholly inside those steps, a step apart:
// a window of n steps has the n - 3 gating blocks and the n - 29 short-term
// blocks that end at its step boundaries 4 to n and 30 to n, and every one
// of those short-term blocks counts for its highest and for its range. The
// window is measured as a stream of its own would be.
//
// Concurrency: one writer (the streaming thread: Publish, Restart,
// SetOrigin) and any number of readers on any threads, with no lock: the
// writer fills a step's place and then publishes the step count with a
// release store; a reader reads the steps below the count it loaded, and
// checks afterwards, with the count and the generation (bumped around every
// restart and change of origin), that the writer has neither overwritten the
// oldest step it read nor restarted. A reader never makes the writer wait.
// Allocate and Free are for a history without readers or writer.
// Platform-neutral.
#pragma once

#include "meter/core/LoudnessTypes.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

class CLoudnessHistory
{
public:
    static constexpr uint32_t kDefaultSpanSteps = 36000;  // one hour
    static constexpr uint64_t kDefaultMaxStoreBytes = uint64_t{64} << 20;

    // Steps whose peaks are kept folded as well, per channel: a window's
    // peaks read the folded groups wholly inside it.
    static constexpr uint32_t kGroupSteps = 64;

    static uint64_t StepBytes(unsigned channels) noexcept;
    static uint64_t GroupBytes(unsigned channels) noexcept;
    // The groups a ring of `capacity` places keeps: those its steps touch,
    // and one that the writer may be starting.
    static uint32_t Groups(uint32_t capacity) noexcept;
    // The steps a history of `channels` keeps: spanSteps, or as many as
    // maxStoreBytes holds with the one step being written when that is
    // fewer, but kShortTermSteps at least (and at least 1 asked for).
    static uint32_t KeptSteps(unsigned channels, uint32_t spanSteps, uint64_t maxStoreBytes) noexcept;

    CLoudnessHistory() noexcept = default;
    CLoudnessHistory(const CLoudnessHistory &) = delete;
    CLoudnessHistory &operator=(const CLoudnessHistory &) = delete;

    // A ring of `steps` steps of `channels` at `rate`, empty and without
    // origin. False, and no history, when the store cannot be had.
    bool Allocate(unsigned channels, uint32_t rate, uint32_t steps) noexcept;
    void Free() noexcept;
    bool Allocated() const noexcept { return m_pWeighted != nullptr; }
    unsigned Channels() const noexcept { return m_nChannels; }
    uint32_t Capacity() const noexcept { return m_nCapacity; }
    uint64_t StoreBytes() const noexcept;

    // Writer. Restart empties the history and forgets the origin; SetOrigin
    // gives the time of step 0; Publish adds the next step: per channel its
    // energy, sample peak and true peak (linear, full scale 1.0), and the
    // channels' weighted energy. The generation is odd from Restart (and
    // Allocate) to SetOrigin: while it is, there is no data, and the owner
    // may clear what readers check against the generation.
    void Restart() noexcept;
    void SetOrigin(int64_t origin) noexcept;
    bool HasOrigin() const noexcept { return m_bOrigin; }
    void Publish(const double *energies, const float *samplePeaks, const float *truePeaks,
                 double weighted) noexcept;
    // The writer's own view: the steps published, and the sum of the
    // weighted energies of the last `steps` of them (at most Capacity() - 1)
    // with the frames they hold.
    uint32_t WrittenSteps() const noexcept { return m_cSteps.load(std::memory_order_relaxed); }
    void LastSteps(uint32_t steps, double *pEnergy, double *pFrames) const noexcept;

    // Readers' sequence check: the generation before reading (odd while the
    // writer restarts), and whether it is unchanged after.
    uint32_t BeginRead() const noexcept { return m_nGeneration.load(std::memory_order_acquire); }
    // The steps published, for a reader: what the writer stored before it
    // published them is visible after this.
    uint32_t PublishedSteps() const noexcept { return m_cSteps.load(std::memory_order_acquire); }
    bool StillValid(uint32_t generation) const noexcept;

    // Readers. The window's figures (see the window edges above), with up to
    // `count` channels' true peak (dBTP) and sample peak (dBFS) when the
    // arrays are given; NoData for a window without a whole step.
    LoudnessResult Window(int64_t tStart, int64_t tDuration, TRV7LoudnessFigures *pFigures,
                          double *pTruePeaks, double *pSamplePeaks, unsigned count) const noexcept;
    // The loudness of the `steps` steps that end at the last step boundary
    // at or before `t`: momentary with kMomentarySteps, short-term with
    // kShortTermSteps. NoData until that many steps exist; OutsideSpan when
    // they are not all kept (t before them, or after the newest step).
    LoudnessResult EndingAt(int64_t t, uint32_t steps, double *pLufs) const noexcept;
    // The kept span's start and end (stream time), NoData while empty.
    LoudnessResult Span(int64_t *ptStart, int64_t *ptEnd) const noexcept;

private:
    // A read's start: the generation, origin and steps; false while the
    // writer restarts (no data).
    bool BeginWith(uint32_t *pGeneration, int64_t *pOrigin, uint32_t *pSteps) const noexcept;
    uint32_t Oldest(uint32_t steps) const noexcept;
    int64_t Origin() const noexcept;
    // Raises `peaks` ([channel][sample, true]) of the first `count` channels
    // to their highest over the steps [from, from + n).
    void FoldWindowPeaks(uint32_t from, uint32_t n, unsigned count, float *peaks) const noexcept;

    unsigned m_nChannels = 0;
    uint32_t m_nRate = 0;
    uint32_t m_nCapacity = 0;  // the kept steps and the one being written
    // Slot s of step k is k mod capacity. Per step: the weighted energy, and
    // per channel energy, sample peak, true peak; floats, whose 24 bits keep
    // a step's energy within 1e-6 dB.
    std::unique_ptr<std::atomic<float>[]> m_pWeighted;
    std::unique_ptr<std::atomic<float>[]> m_pChannels;  // [slot][channel][energy, sample peak, true peak]
    // Group g (steps 64 g to 64 g + 63) in place g mod m_nGroups: the peaks'
    // maxima over its steps published so far. A reader reads only groups
    // whose steps are all published, and such a group's place is written
    // again only from step 64 (g + m_nGroups) on, after the writer has
    // overwritten every step of it (which the reader's check sees).
    std::unique_ptr<std::atomic<float>[]> m_pGroups;  // [place][channel][sample peak, true peak]
    uint32_t m_nGroups = 0;
    std::atomic<uint32_t> m_cSteps{0};
    std::atomic<uint32_t> m_nGeneration{0};
    std::atomic<uint32_t> m_nOriginLow{0};
    std::atomic<uint32_t> m_nOriginHigh{0};
    bool m_bOrigin = false;  // the writer's
};
