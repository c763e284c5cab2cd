#include "meter/core/CMeterHistory.h"

#include "meter/core/CAnswerCopy.h"

#include "meter/core/LevelKernel.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

LevelResult NoData(int64_t *ptEnd) noexcept
{
    if (ptEnd)
        *ptEnd = 0;
    return LevelResult::NoData;
}

} // namespace

bool CHistoryBounce::Reserve(size_t bytes) noexcept
{
    if (bytes <= kFixedBytes || bytes <= m_cbHeap)
        return true;
    m_pHeap.reset(new (std::nothrow) uint8_t[bytes]);
    m_cbHeap = m_pHeap ? bytes : 0;
    return m_pHeap != nullptr;
}

uint8_t *CHistoryBounce::Take(size_t bytes) noexcept
{
    uint8_t *const base = m_pHeap ? m_pHeap.get() : m_Fixed;
    const size_t room = m_pHeap ? m_cbHeap : kFixedBytes;
    if (bytes > room - m_cbUsed)
        return nullptr;
    uint8_t *const out = base + m_cbUsed;
    m_cbUsed += bytes;
    return out;
}

TRV7ByteWindow CHistorySnapshot::MapWindow(int64_t tStart, int64_t tDuration) const noexcept
{
    TRV7ByteWindow window{WindowFit::Outside, 0, 0};
    if (!m_pHistory)
        return window;
    const int64_t historySpan = HistorySpan();
    if (tStart == 0 || tStart >= m_tEnd || historySpan <= 0)
        return window;
    // Measured from the end, tStart - begin needs no value beyond 64 bits.
    const uint64_t span = static_cast<uint64_t>(historySpan);
    const uint64_t fromEnd = static_cast<uint64_t>(m_tEnd) - static_cast<uint64_t>(tStart);
    if (fromEnd >= span)
        return window;

    const uint64_t historyBytes = static_cast<uint64_t>(HistoryBytes());
    const uint64_t offset = MulDivFloor(span - fromEnd, historyBytes, span);
    window.offset = static_cast<int64_t>(offset);
    window.fit = WindowFit::Inside;
    if (tDuration > 0) {
        const uint64_t bytes = MulDivFloor(historyBytes, static_cast<uint64_t>(tDuration), span);
        if (bytes >= historyBytes - offset)
            window.fit = WindowFit::Overrun;
        else
            window.bytes = static_cast<int64_t>(bytes);
    }
    return window;
}

bool CHistorySnapshot::WindowRuns(const TRV7ByteWindow &window, size_t blockAlign, TRV7FrameRun *runs,
                                  size_t &count, CHistoryBounce &bounce) const noexcept
{
    const size_t windowBytes = static_cast<size_t>(window.bytes);
    const size_t historyBytes = static_cast<size_t>(HistoryBytes());
    const size_t offset = static_cast<size_t>(window.offset);
    const size_t aligned = offset - offset % blockAlign;
    // The window keeps its length from the aligned offset on, so it visits
    // its length in frames, rounded up; a last frame that the history's end
    // cuts off is read as far as it goes.
    const size_t visited = windowBytes / blockAlign + (windowBytes % blockAlign != 0);
    const size_t whole = (historyBytes - aligned) / blockAlign;
    const size_t tailBytes = visited > whole ? historyBytes - aligned - whole * blockAlign : 0;
    return FrameRuns(aligned, std::min(visited, whole), tailBytes, blockAlign, runs, count, bounce);
}

bool CHistorySnapshot::FrameRuns(size_t first, size_t frames, size_t tailBytes, size_t blockAlign,
                                 TRV7FrameRun *runs, size_t &count, CHistoryBounce &bounce) const noexcept
{
    count = 0;
    const size_t chunk = m_pHistory->m_cbChunk;
    const size_t historyBytes = static_cast<size_t>(HistoryBytes());
    // A frame lies across a border of two places only where chunks are not
    // whole frames: one such frame per border, each inside the history.
    if (chunk % blockAlign != 0 &&
        !bounce.Reserve(std::min((CMeterHistory::kDepth - 1) * blockAlign, historyBytes)))
        return false;
    size_t at = first;
    while (frames != 0 || tailBytes != 0) {
        // The places side by side from `at` on make one stretch of memory.
        size_t k = at / chunk;
        const uint8_t *const place = m_pChunks[k] + at % chunk;
        while (k + 1 < CMeterHistory::kDepth && m_pChunks[k + 1] == m_pChunks[k] + chunk)
            ++k;
        const size_t room = (k + 1) * chunk - at;
        const size_t whole = std::min(frames, room / blockAlign);
        frames -= whole;
        if (frames == 0 && tailBytes <= room - whole * blockAlign) {
            runs[count++] = TRV7FrameRun{place, whole, tailBytes};
            return true;
        }
        if (whole != 0) {
            runs[count++] = TRV7FrameRun{place, whole, 0};
            at += whole * blockAlign;
        }
        // The next frame, whole or cut off by the history's end, lies across
        // the stretch's end: it is read from a copy.
        const size_t next = frames != 0 ? blockAlign : tailBytes;
        uint8_t *const copy = bounce.Take(next);
        if (!copy) {
            count = 0;
            return false;
        }
        CopyOut(at, next, copy);
        runs[count++] = TRV7FrameRun{copy, frames != 0 ? 1u : 0u, frames != 0 ? 0 : tailBytes};
        at += next;
        if (frames != 0)
            --frames;
        else
            tailBytes = 0;
    }
    return true;
}

void CHistorySnapshot::CopyOut(size_t position, size_t bytes, uint8_t *out) const noexcept
{
    const size_t chunk = m_pHistory->m_cbChunk;
    while (bytes != 0) {
        const size_t k = position / chunk;
        const size_t offset = position % chunk;
        const size_t part = std::min(bytes, chunk - offset);
        std::memcpy(out, m_pChunks[k] + offset, part);
        out += part;
        position += part;
        bytes -= part;
    }
}

CMeterHistory::CMeterHistory(uint32_t firstCount) noexcept
    : m_cPublished(firstCount), m_cBegun(firstCount)
{
    for (unsigned p = 0; p < kPlaces; ++p) {
        m_Ring[p].store(static_cast<uint8_t>(p), std::memory_order_relaxed);
    }
    for (unsigned k = 0; k < kDepth; ++k) {
        m_HeldPlaces[k].store(0, std::memory_order_relaxed);
        m_Free[k] = static_cast<uint8_t>(kPlaces + k);
    }
    m_cFree = kDepth;
}

uint64_t CMeterHistory::StoreBytes(uint32_t length) noexcept
{
    return uint64_t{kStorePlaces} * length;
}

bool CMeterHistory::Create(int64_t start, int64_t stop, uint32_t length, uint8_t silence) noexcept
{
    int64_t duration, span;
    if (__builtin_sub_overflow(stop, start, &duration) ||
        __builtin_mul_overflow(duration, int64_t{kDepth}, &span))
        return false;

    const uint64_t storeBytes = StoreBytes(length);
    if (static_cast<size_t>(storeBytes) != storeBytes)
        return false;
    std::unique_ptr<uint8_t[]> store(new (std::nothrow) uint8_t[static_cast<size_t>(storeBytes)]);
    if (!store)
        return false;
    std::memset(store.get(), silence, static_cast<size_t>(storeBytes));

    // Readers see these once the first capture publishes.
    m_tHistorySpan = span;
    m_cbHistory = static_cast<int64_t>(uint64_t{kDepth} * length);
    m_pStore = std::move(store);
    m_cbChunk = length;
    return true;
}

void CMeterHistory::ChangeLayout(const CSampleLayout &layout) noexcept
{
    if (m_pStore && !layout.ReadsLike(m_Layout))
        std::memset(m_pStore.get(), layout.Silence(), size_t{kStorePlaces} * m_cbChunk);
    m_Layout = layout;
}

void CMeterHistory::Free() noexcept
{
    m_bHasHistory.store(false, std::memory_order_relaxed);
    m_pStore.reset();
}

void CMeterHistory::Rehold(uint32_t request) noexcept
{
    // A new request, or none, means the holder before has let go: its
    // places are free again.
    while (m_cRetired != 0)
        m_Free[m_cFree++] = m_Retired[--m_cRetired];
    m_HeldToken = request;
    m_bHeld = false;
    m_bHoldAsked = request != 0;
}

void CMeterHistory::AnswerHold(uint32_t generation) noexcept
{
    m_bHoldAsked = false;
    m_bHeld = true;
    m_HeldGeneration = generation;
    for (unsigned k = 0; k < kDepth; ++k)
        m_HeldPlaces[k].store(m_Ring[(generation + kSpare + k) % kPlaces].load(std::memory_order_relaxed),
                              std::memory_order_relaxed);
    m_tHeldEnd.Store(m_tEnds[generation % kPlaces].Load());
    m_HeldPublished.store(generation, std::memory_order_relaxed);
    m_HoldAnswer.store(m_HeldToken, std::memory_order_release);
}

void CMeterHistory::Retire(unsigned ring) noexcept
{
    m_Retired[m_cRetired++] = m_Ring[ring].load(std::memory_order_relaxed);
    m_Ring[ring].store(m_Free[--m_cFree], std::memory_order_relaxed);
}

CMeterHistory::CHold::CHold(const CMeterHistory &history) noexcept
    : m_History(history), m_Queue(history.m_HoldQueue), m_Token(++history.m_NextToken)
{
    if (m_Token == 0)
        m_Token = ++history.m_NextToken;
    m_History.m_HoldRequest.store(m_Token, std::memory_order_release);
}

CMeterHistory::CHold::~CHold()
{
    m_History.m_HoldRequest.store(0, std::memory_order_release);
}

bool CMeterHistory::CHold::Answered(CHistorySnapshot &held) const noexcept
{
    if (m_History.m_HoldAnswer.load(std::memory_order_acquire) != m_Token)
        return false;
    held = m_History.SnapshotOf(m_History.m_HeldPublished.load(std::memory_order_relaxed));
    held.m_tEnd = m_History.m_tHeldEnd.Load();
    for (unsigned k = 0; k < kDepth; ++k)
        held.m_pChunks[k] = m_History.StorePlace(m_History.m_HeldPlaces[k].load(std::memory_order_relaxed));
    return true;
}

CHistorySnapshot CMeterHistory::SnapshotOf(uint32_t generation) const noexcept
{
    CHistorySnapshot snapshot;
    snapshot.m_pHistory = this;
    snapshot.m_tEnd = m_tEnds[generation % kPlaces].Load();
    // Chunk k of generation g is capture g - 8 + k's, at ring place
    // (g - 8 + k) mod kPlaces; before eight captures, the places the store's
    // silence is in.
    for (unsigned k = 0; k < kDepth; ++k)
        snapshot.m_pChunks[k] =
            StorePlace(m_Ring[(generation + kSpare + k) % kPlaces].load(std::memory_order_relaxed));
    return snapshot;
}

CHistorySnapshot CMeterHistory::Latest() const noexcept
{
    if (!m_bHasHistory.load(std::memory_order_acquire))
        return CHistorySnapshot{};
    return SnapshotOf(m_cPublished.load(std::memory_order_acquire));
}

LevelResult CMeterHistory::ComputeLevels(const TRV7WaveFormat &format, int64_t tStart,
                                         int64_t tDuration, int64_t *ptEnd,
                                         TRV7WaveFormat *pFormatOut, int32_t *pLevels) const noexcept
{
    const CAnswerCopy<int32_t> copy(format.nChannels);
    int32_t *const levels = copy.Figures();
    LevelResult result = LevelResult::NoData;
    int64_t end = 0;
    Read([&](const CHistorySnapshot &history, CHistoryBounce &bounce) {
        result = LevelResult::NoData;
        const TRV7ByteWindow window = history.MapWindow(tStart, tDuration);
        if (window.fit == WindowFit::Outside)
            return;
        if (!ptEnd || !pFormatOut || !pLevels) {
            result = LevelResult::NullPointer;
            return;
        }
        // Bytes are never read as another format than the one they were
        // captured in.
        if (window.fit == WindowFit::Overrun || !HasFrames(format) || !m_Layout.FramesOf(format) || !levels)
            return;
        TRV7FrameRun runs[kMaxRuns];
        size_t count = 0;
        // Without room for the frames across places there is no answer.
        if (!history.WindowRuns(window, format.nBlockAlign, runs, count, bounce))
            return;
        m_Layout.LevelKernel()(runs, count, format.nBlockAlign, format.nChannels,
                               static_cast<uint64_t>(window.bytes), levels);
        end = history.HistoryEnd();
        result = LevelResult::Measured;
    });
    if (result == LevelResult::NoData)
        return NoData(ptEnd);
    if (result == LevelResult::Measured) {
        copy.CopyTo(pLevels);
        std::memcpy(pFormatOut, &format, sizeof format);
        *ptEnd = end;
    }
    return result;
}
