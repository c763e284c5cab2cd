// The level meter's sample history: capture, and the mapping of a window of
// stream time onto the kept bytes, whose frames the level kernel measures.
// Platform-neutral on purpose: no Windows header, so that it builds natively
// under sanitizers and fuzzers, ThreadSanitizer among them.
//
// One thread writes (captures, and the layout changes that the caller never
// runs at the same time as a capture); any number of threads read at once,
// and the writer never waits for them.
//
// The history is the last eight chunks, oldest first: position p of the
// history stands for the time begin + p * span / bytes. Capture n (counted
// from 0) writes its chunk to ring place n mod kPlaces, so that nothing else
// moves; the history after n captures, generation n, is the chunks n - 8 up
// to n - 1. The ring has kSpare places more than the history, so a capture
// overwrites a chunk that a reader of an older generation still reads only
// kSpare captures later. A ring place is a table entry naming one of the
// store's chunk places (kStorePlaces of them), so that a place can be taken
// out of the ring without moving its bytes (the held path below).
//
// Readers (Read) take the newest generation and its places, measure, and
// then check that the writer has not started to overwrite any chunk of that
// generation meanwhile (the count of started captures, read after the
// measuring); if it has, the answer is dropped and the reader tries again.
// After kOptimisticTries dropped answers a reader asks the writer to hold a
// generation: the writer's next capture answers with the generation it
// publishes and from then on, where it would overwrite a chunk of it, puts a
// spare store place in the ring instead and leaves the old one to the
// reader, until the reader lets go. One reader at a time holds (the other
// bounded readers queue for it, never the writer); a reader that asked goes
// on trying unheld meanwhile, as a writer that laps it also answers it at
// its next capture, and a writer that does not capture does not lap it.
//
// Bytes that a reader reads while the writer overwrites them can only be
// those of a lapped try, whose answer is dropped. ThreadSanitizer is told to
// ignore the unheld tries' reads (TRV7_TSAN_IGNORE_READS): any write after
// them counts as a race to it, as it cannot see that the check orders them.
// The held path's reads are checked as any other.
#pragma once

#include "meter/core/CSampleLayout.h"
#include "meter/core/LevelKernel.h"
#include "meter/core/TRV7WaveFormat.h"
#include "platform/ipp/ByteOps.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>

#if defined(__SANITIZE_THREAD__)
#define TRV7_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TRV7_TSAN 1
#endif
#endif

#ifdef TRV7_TSAN
extern "C" void AnnotateIgnoreReadsBegin(const char *file, int line);
extern "C" void AnnotateIgnoreReadsEnd(const char *file, int line);
#endif

enum class LevelResult
{
    Measured,    // levels, format and end time written
    NoData,      // only the end time written, as 0
    NullPointer  // nothing written
};

enum class WindowFit
{
    Outside,  // does not begin strictly inside the history
    Overrun,  // begins inside but reaches or passes the history's end
    Inside
};

// Byte window of a query inside the history, before frame alignment.
struct TRV7ByteWindow
{
    WindowFit fit;
    int64_t offset;  // first byte the window stands for
    int64_t bytes;   // 0 for a window shorter than one byte or a negative duration
};

// A reader's own copies of the frames that lie across two store places that
// are not side by side (a chunk need not be a whole number of frames). Lives
// on the reader's stack; frames too large for its fixed room get one block
// from the heap, for the reader's whole call.
class CHistoryBounce
{
public:
    static constexpr size_t kFixedBytes = 8192;

    CHistoryBounce() noexcept = default;
    CHistoryBounce(const CHistoryBounce &) = delete;
    CHistoryBounce &operator=(const CHistoryBounce &) = delete;

    // Room for `bytes` from now on; false if it cannot be had.
    bool Reserve(size_t bytes) noexcept;
    void Reset() noexcept { m_cbUsed = 0; }
    // `bytes` of the reserved room, or null beyond it.
    uint8_t *Take(size_t bytes) noexcept;

private:
    uint8_t m_Fixed[kFixedBytes];
    std::unique_ptr<uint8_t[]> m_pHeap;
    size_t m_cbHeap = 0;
    size_t m_cbUsed = 0;
};

class CMeterHistory;

// One generation of the history as a reader sees it: its end time and where
// each of its chunks lies. Valid for the reader's try only.
class CHistorySnapshot
{
public:
    bool HasHistory() const noexcept { return m_pHistory != nullptr; }
    int64_t HistoryEnd() const noexcept { return m_tEnd; }
    int64_t HistorySpan() const noexcept;
    int64_t HistoryBytes() const noexcept;

    // The window position checks and the byte mapping, with exact arithmetic.
    TRV7ByteWindow MapWindow(int64_t tStart, int64_t tDuration) const noexcept;

    // The frames a window of MapWindow (Inside, with frames of blockAlign
    // bytes) visits, as at most kMaxRuns runs for a kernel; runs across two
    // places point into `bounce`. 0 runs, and false, when the bounce room
    // cannot be had.
    bool WindowRuns(const TRV7ByteWindow &window, size_t blockAlign, TRV7FrameRun *runs,
                    size_t &count, CHistoryBounce &bounce) const noexcept;
    // The same for `frames` whole frames from history position `first` on,
    // and tailBytes bytes of a frame cut off after them, all inside the
    // history.
    bool FrameRuns(size_t first, size_t frames, size_t tailBytes, size_t blockAlign,
                   TRV7FrameRun *runs, size_t &count, CHistoryBounce &bounce) const noexcept;

    // Hands `frames` whole frames from history position `first` on to
    // add(first byte, frames), run by run and in order: the way in for an
    // accumulating kernel such as the statistics'. False when the bounce
    // room cannot be had; nothing is handed on then.
    template <class Add>
    bool ForEachRun(size_t first, size_t frames, size_t blockAlign, CHistoryBounce &bounce,
                    Add &&add) const noexcept;

private:
    friend class CMeterHistory;
    void CopyOut(size_t position, size_t bytes, uint8_t *out) const noexcept;

    const CMeterHistory *m_pHistory = nullptr;
    int64_t m_tEnd = 0;
    const uint8_t *m_pChunks[8] = {};
};

class CMeterHistory
{
public:
    static constexpr unsigned kDepth = 8;
    // Ring places beyond the history: how many captures a reader may be
    // overtaken by before its try is dropped.
    static constexpr unsigned kSpare = 8;
    static constexpr unsigned kPlaces = kDepth + kSpare;
    // Store places beyond the ring: the most a held generation takes out.
    static constexpr unsigned kStorePlaces = kPlaces + kDepth;
    // Unheld tries before a reader asks for a held generation.
    static constexpr unsigned kOptimisticTries = 3;
    // The most runs a window's frames make: each chunk's, and a frame
    // across each border between two places not side by side, or a cut-off
    // frame.
    static constexpr size_t kMaxRuns = 2 * kDepth + 1;
    // The largest frame a wave format can describe.
    static constexpr size_t kMaxFrameBytes = 0xFFFF;

    CMeterHistory() noexcept : CMeterHistory(0) {}
    // The counts of generations start at firstCount: tests cross their wrap.
    explicit CMeterHistory(uint32_t firstCount) noexcept;
    CMeterHistory(const CMeterHistory &) = delete;
    CMeterHistory &operator=(const CMeterHistory &) = delete;

    // Size of the store the first capture allocates: the ring's places and
    // the spares of a held generation, whatever the format states. Computed
    // wide so that it cannot wrap.
    static uint64_t StoreBytes(uint32_t length) noexcept;

    // The writer's side: captures and layout changes, on one thread at a
    // time, never at once.

    // Adds one sample of audio in the history's layout (ChangeLayout). The
    // first one fixes the geometry and fills the history with the layout's
    // silence; a first sample whose store cannot be had, or whose span does
    // not fit, is left uncaptured and the next sample tries again. A sample
    // shorter than the chunk ends it, so that its bytes end at its stop time;
    // silence fills the chunk's front. Inline, as every media sample passes
    // here: all but a stream's first only write their chunk.
    void CaptureSample(int64_t start, int64_t stop, uint32_t length, const uint8_t *data) noexcept
    {
        if (length == 0 || !data)
            return;
        if (!m_pStore && !Create(start, stop, length, m_Layout.Silence()))
            return;
        const uint32_t n = m_cPublished.load(std::memory_order_relaxed);
        const uint32_t request = m_HoldRequest.load(std::memory_order_acquire);
        if (request != m_HeldToken)
            Rehold(request);
        // Readers check this count after they have read: a try that may have
        // read the bytes written below is dropped.
        m_cBegun.store(n + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        const unsigned ring = static_cast<unsigned>(n % kPlaces);
        // The chunk this capture overwrites, capture n - kPlaces's (or the
        // first silence): a held one goes to its reader.
        if (m_bHeld && static_cast<uint32_t>(m_HeldGeneration - 1 - (n - kPlaces)) < kDepth)
            Retire(ring);
        const size_t chunk = m_cbChunk;
        uint8_t *const newest = StorePlace(m_Ring[ring].load(std::memory_order_relaxed));
        // A shorter sample supplies the end of its chunk, the audio just
        // before its stop time; the front of the chunk, which it does not
        // cover, is silence.
        const size_t taken = length < chunk ? length : chunk;
        if (taken < chunk)
            std::memset(newest, m_Layout.Silence(), chunk - taken);
        // The byte primitives' copy: once the processor's best variant is
        // chosen it is quicker than the runtime library's on chunks of a few
        // kilobytes.
        trv7ipp::Copy(newest + chunk - taken, data, taken);
        m_tEnds[(n + 1) % kPlaces].Store(stop);
        m_cPublished.store(n + 1, std::memory_order_release);
        if (!m_bPublished) {
            m_bPublished = true;
            m_bHasHistory.store(true, std::memory_order_release);
        }
        if (m_bHoldAsked)
            AnswerHold(n + 1);
    }

    // The bytes are from now on read as `layout`. Bytes captured in a layout
    // that reads differently become its silence; the geometry and the end
    // time stay. No reader may be inside Read meanwhile: the caller keeps
    // them out (the meter core's format lock).
    void ChangeLayout(const CSampleLayout &layout) noexcept;

    // The readers' side, on any threads at once, with the writer running.

    // Calls measure(const CHistorySnapshot &, CHistoryBounce &) with one
    // generation of the history, again until one call's answer was not
    // overtaken by the writer; an answer reached the held way is never
    // overtaken. `measure` writes its answer where it likes: only the last
    // call's counts. Before the first capture the snapshot has no history.
    template <class Measure>
    void Read(Measure &&measure) const noexcept;

    // The held path's request, for as long as it lives: it queues behind
    // any other holder, asks the writer, and lets go at its end. Read takes
    // it; tests take it to hold a generation while they capture.
    class CHold
    {
    public:
        explicit CHold(const CMeterHistory &history) noexcept;
        ~CHold();
        CHold(const CHold &) = delete;
        CHold &operator=(const CHold &) = delete;

        // Once the writer has answered (at the end of its next capture):
        // true, and the held generation, which no capture overwrites while
        // this lives.
        bool Answered(CHistorySnapshot &held) const noexcept;

    private:
        const CMeterHistory &m_History;
        std::lock_guard<std::mutex> m_Queue;
        uint32_t m_Token;
    };

    // pLevels receives format.nChannels values, measured by the level kernel
    // of the history's layout: `format` is the one the layout was made of.
    LevelResult ComputeLevels(const TRV7WaveFormat &format, int64_t tStart, int64_t tDuration,
                              int64_t *ptEnd, TRV7WaveFormat *pFormatOut,
                              int32_t *pLevels) const noexcept;

    // The newest generation, for callers with no capture running at the
    // same time (tests, and the single-threaded tools).
    CHistorySnapshot Latest() const noexcept;
    bool HasHistory() const noexcept { return m_bHasHistory.load(std::memory_order_acquire); }
    int64_t HistoryEnd() const noexcept { return Latest().HistoryEnd(); }
    int64_t HistorySpan() const noexcept { return m_tHistorySpan; }
    int64_t HistoryBytes() const noexcept { return m_cbHistory; }
    const CSampleLayout &Layout() const noexcept { return m_Layout; }
    TRV7ByteWindow MapWindow(int64_t tStart, int64_t tDuration) const noexcept
    {
        return Latest().MapWindow(tStart, tDuration);
    }
    template <class Add>
    void ForEachRun(size_t first, size_t frames, size_t blockAlign, Add &&add) const noexcept
    {
        CHistoryBounce bounce;
        Latest().ForEachRun(first, frames, blockAlign, bounce, add);
    }

    // How many readers were answered the held way, for tests that want to
    // see it taken.
    uint32_t HeldAnswers() const noexcept { return m_cHeldAnswers.load(std::memory_order_relaxed); }

    // Frees the store; nothing may capture or read meanwhile.
    void Free() noexcept;

private:
    friend class CHistorySnapshot;

    bool Create(int64_t start, int64_t stop, uint32_t length, uint8_t silence) noexcept;
    uint8_t *StorePlace(uint8_t place) const noexcept { return m_pStore.get() + size_t{place} * m_cbChunk; }
    // The writer's hold book-keeping, out of line: rarely taken.
    void Rehold(uint32_t request) noexcept;
    void AnswerHold(uint32_t generation) noexcept;
    void Retire(unsigned ring) noexcept;
    // A try without holding: true when the writer did not overtake it.
    template <class Measure>
    bool TryUnheld(Measure &measure, CHistoryBounce &bounce) const noexcept;
    // Generation `generation`, or no history before the first capture.
    CHistorySnapshot SnapshotOf(uint32_t generation) const noexcept;

    // A time in two words that the 32-bit build writes with plain moves: a
    // reader's check finds one written meanwhile, torn or not.
    struct CSplitTime
    {
        std::atomic<uint32_t> low{0}, high{0};
        void Store(int64_t time) noexcept
        {
            const auto bits = static_cast<uint64_t>(time);
            low.store(static_cast<uint32_t>(bits), std::memory_order_relaxed);
            high.store(static_cast<uint32_t>(bits >> 32), std::memory_order_relaxed);
        }
        int64_t Load() const noexcept
        {
            const uint64_t bits = uint64_t{high.load(std::memory_order_relaxed)} << 32 |
                                  low.load(std::memory_order_relaxed);
            return static_cast<int64_t>(bits);
        }
    };

    // Fixed by the first capture, before it publishes.
    int64_t m_tHistorySpan = 0;
    int64_t m_cbHistory = 0;
    uint32_t m_cbChunk = 0;
    std::unique_ptr<uint8_t[]> m_pStore;
    CSampleLayout m_Layout;  // how the stored bytes read; changes with no reader inside

    // Generation counts, modulo 2^32: captures published, and captures
    // begun. 32 bits, so that the 32-bit build writes them with plain moves;
    // they are only ever compared by their difference.
    std::atomic<uint32_t> m_cPublished{0};
    std::atomic<uint32_t> m_cBegun{0};
    std::atomic<bool> m_bHasHistory{false};
    bool m_bPublished = false;  // the writer's copy of it
    // The end time of generation g, at g mod kPlaces: a reader's check sees
    // it overwritten before the chunks are.
    CSplitTime m_tEnds[kPlaces];
    // The store place of each ring place.
    std::atomic<uint8_t> m_Ring[kPlaces];

    // Held path. A reader asks with a new token and lets go with 0; the
    // writer answers with the token once the held generation is published.
    mutable std::atomic<uint32_t> m_HoldRequest{0};
    std::atomic<uint32_t> m_HoldAnswer{0};
    std::atomic<uint32_t> m_HeldPublished{0};  // the held generation, for the reader
    CSplitTime m_tHeldEnd;                     // and its end time
    mutable std::mutex m_HoldQueue;            // readers only: one holds at a time
    mutable uint32_t m_NextToken = 0;          // under m_HoldQueue; never 0
    mutable std::atomic<uint32_t> m_cHeldAnswers{0};
    // The writer's own.
    uint32_t m_HeldToken = 0;        // the request being served, 0 for none
    bool m_bHeld = false;            // answered: m_HeldGeneration is held
    uint32_t m_HeldGeneration = 0;
    bool m_bHoldAsked = false;       // answer at the end of this capture
    std::atomic<uint8_t> m_HeldPlaces[kDepth];  // the held generation's chunks, oldest first
    uint8_t m_Retired[kDepth] = {};  // store places out of the ring for the holder
    unsigned m_cRetired = 0;
    uint8_t m_Free[kDepth] = {};     // store places in neither
    unsigned m_cFree = 0;
};

inline int64_t CHistorySnapshot::HistorySpan() const noexcept { return m_pHistory->m_tHistorySpan; }
inline int64_t CHistorySnapshot::HistoryBytes() const noexcept { return m_pHistory->m_cbHistory; }

template <class Add>
bool CHistorySnapshot::ForEachRun(size_t first, size_t frames, size_t blockAlign,
                                  CHistoryBounce &bounce, Add &&add) const noexcept
{
    TRV7FrameRun runs[CMeterHistory::kMaxRuns];
    size_t count = 0;
    if (!FrameRuns(first, frames, 0, blockAlign, runs, count, bounce))
        return false;
    for (size_t r = 0; r < count; ++r)
        add(runs[r].first, runs[r].frames);
    return true;
}

template <class Measure>
bool CMeterHistory::TryUnheld(Measure &measure, CHistoryBounce &bounce) const noexcept
{
    if (!m_bHasHistory.load(std::memory_order_acquire)) {
        bounce.Reset();
        measure(CHistorySnapshot{}, bounce);
        return true;
    }
    const uint32_t generation = m_cPublished.load(std::memory_order_acquire);
    bounce.Reset();
#ifdef TRV7_TSAN
    AnnotateIgnoreReadsBegin(__FILE__, __LINE__);
#endif
    measure(SnapshotOf(generation), bounce);
#ifdef TRV7_TSAN
    AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
#endif
    std::atomic_thread_fence(std::memory_order_acquire);
    // Capture `generation + kSpare` is the first to overwrite a chunk of it.
    return static_cast<uint32_t>(m_cBegun.load(std::memory_order_relaxed) - generation) <= kSpare;
}

template <class Measure>
void CMeterHistory::Read(Measure &&measure) const noexcept
{
    CHistoryBounce bounce;
    for (unsigned tries = 0; tries < kOptimisticTries; ++tries)
        if (TryUnheld(measure, bounce))
            return;
    const CHold hold(*this);
    for (;;) {
        CHistorySnapshot held;
        if (hold.Answered(held)) {
            bounce.Reset();
            measure(static_cast<const CHistorySnapshot &>(held), bounce);
            m_cHeldAnswers.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        if (TryUnheld(measure, bounce))
            return;
    }
}
