#include "meter/CTRV7AudioLoudnessCore.h"

#include "platform/win32/Trace.h"

#include <mmreg.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

namespace {

// The rate and channel mask of a wave format block, as far as it goes; a
// mask only from a block that is extensible through its mask.
uint32_t RateOf(const BYTE *block, ULONG cbFormat) noexcept
{
    DWORD rate = 0;
    if (block && cbFormat >= offsetof(WAVEFORMATEX, nSamplesPerSec) + sizeof rate)
        std::memcpy(&rate, block + offsetof(WAVEFORMATEX, nSamplesPerSec), sizeof rate);
    return rate;
}

uint32_t ChannelMaskOf(const BYTE *block, ULONG cbFormat) noexcept
{
    WORD tag = 0;
    DWORD mask = 0;
    if (!block || cbFormat < offsetof(WAVEFORMATEXTENSIBLE, dwChannelMask) + sizeof mask)
        return 0;
    std::memcpy(&tag, block + offsetof(WAVEFORMATEX, wFormatTag), sizeof tag);
    if (tag != WAVE_FORMAT_EXTENSIBLE)
        return 0;
    std::memcpy(&mask, block + offsetof(WAVEFORMATEXTENSIBLE, dwChannelMask), sizeof mask);
    return mask;
}

HRESULT NoLoudness(LONGLONG *ptEnd, LONGLONG *ptStart = nullptr) noexcept
{
    *ptEnd = 0;
    if (ptStart)
        *ptStart = 0;
    return S_FALSE;
}


// Each channel's true and sample peak, as the meter writes them, for the
// caller's array once the answer is sure.
class CPeakScratch
{
public:
    // Room for `channels`, once; false without it.
    bool Reserve(unsigned channels) noexcept
    {
        if (!m_pPeaks) {
            m_nChannels = channels;
            m_pPeaks.reset(new (std::nothrow) double[size_t{channels} * 2 + 1]);
        }
        return m_pPeaks != nullptr;
    }
    double *TruePeaks() const noexcept { return m_pPeaks.get(); }
    double *SamplePeaks() const noexcept { return m_pPeaks.get() + m_nChannels; }
    void CopyTo(TRV7ChannelPeaks *pChannels) const noexcept
    {
        for (unsigned c = 0; c < m_nChannels; ++c) {
            pChannels[c].truePeak = TruePeaks()[c];
            pChannels[c].samplePeak = SamplePeaks()[c];
        }
    }

private:
    unsigned m_nChannels = 0;
    std::unique_ptr<double[]> m_pPeaks;
};

// The caller's figures, peaks and end, once the answer is sure.
void Deliver(const TRV7LoudnessFigures &figures, const CPeakScratch &peaks, int64_t end, TRV7Loudness *pFigures,
             TRV7ChannelPeaks *pChannels, LONGLONG *ptEnd) noexcept
{
    pFigures->integrated = figures.integrated;
    pFigures->range = figures.range;
    pFigures->maxMomentary = figures.maxMomentary;
    pFigures->maxShortTerm = figures.maxShortTerm;
    peaks.CopyTo(pChannels);
    *ptEnd = end;
}

} // namespace

// The filter that holds it comes from operator new, whose 32-bit runtime
// heap gives 8-byte alignment while the compiler takes it to give 16.
static_assert(alignof(CLoudnessMeter) <= 8, "the loudness meter needs no more than the heap's alignment");

void CTRV7AudioLoudnessCore::SetInputFormat(SampleEncoding declared, const BYTE *formatBlock,
                                            ULONG cbFormat) noexcept
{
    const CSampleLayout layout = CSampleLayout::FromWaveFormat(declared, formatBlock, formatBlock ? cbFormat : 0);
    const uint32_t rate = RateOf(formatBlock, cbFormat);
    const bool measurable =
        layout.Measurable() && rate >= trv7loudness::kMinRate && rate <= trv7loudness::kMaxRate;
    CAutoLock writer(&m_csWriter);
    std::unique_lock<CFormatLock> gate(m_QueryGate);
    m_nChannels = layout.Channels();
    if (!measurable) {
        m_Meter.Free();
        m_State = InputState::NotMeasurable;
        return;
    }
    m_State = m_Meter.Start(layout, rate, ChannelMaskOf(formatBlock, cbFormat)) ? InputState::Measured
                                                                                : InputState::NoStore;
}

void CTRV7AudioLoudnessCore::Disconnect() noexcept
{
    CAutoLock writer(&m_csWriter);
    std::unique_lock<CFormatLock> gate(m_QueryGate);
    m_Meter.Free();
}

void CTRV7AudioLoudnessCore::Restart() noexcept
{
    CAutoLock writer(&m_csWriter);
    // Odd while the meter clears: a query that read across it reads again.
    m_nRestarts.store(m_nRestarts.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    m_Meter.Reset();
    m_nRestarts.store(m_nRestarts.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

void CTRV7AudioLoudnessCore::CaptureSample(REFERENCE_TIME start, REFERENCE_TIME stop, ULONG length,
                                           const BYTE *data) noexcept
{
    CAutoLock writer(&m_csWriter);
    m_Meter.Capture(start, stop, data, length);
}

HRESULT CTRV7AudioLoudnessCore::Admit(ULONG cChannels, bool checkRoom, const wchar_t *&refusal) const noexcept
{
    switch (m_State) {
    case InputState::NeverConnected:
        refusal = L"no data: the input was never connected";
        return S_FALSE;
    case InputState::NotMeasurable:
        refusal = L"not measurable: the connection's format or rate is not one the loudness meter reads";
        return TRV7_E_NOT_MEASURABLE;
    case InputState::NoStore:
        refusal = L"out of memory: no store for the connection's format";
        return E_OUTOFMEMORY;
    case InputState::Measured:
        break;
    }
    if (checkRoom && cChannels < m_nChannels) {
        refusal = L"the caller's array is shorter than the format's channels";
        return E_NOT_SUFFICIENT_BUFFER;
    }
    return S_OK;
}

HRESULT CTRV7AudioLoudnessCore::Outcome(LoudnessResult result, const wchar_t *&refusal) noexcept
{
    switch (result) {
    case LoudnessResult::Measured:
        return S_OK;
    case LoudnessResult::OutOfMemory:
        refusal = L"out of memory: no scratch for the query";
        return E_OUTOFMEMORY;
    case LoudnessResult::OutsideSpan:
        refusal = L"no data: not all its steps are kept";
        return S_FALSE;
    case LoudnessResult::NoData:
    case LoudnessResult::NullPointer:
        break;
    }
    refusal = L"no data: no whole step measured there";
    return S_FALSE;
}

HRESULT CTRV7AudioLoudnessCore::GetLoudness(LONGLONG tStart, LONGLONG tDuration, ULONG cChannels,
                                            TRV7Loudness *pFigures, TRV7ChannelPeaks *pChannels,
                                            LONGLONG *ptEnd) noexcept
{
    if (!pFigures || !pChannels || !ptEnd)
        return E_POINTER;
    if (tDuration < 0)
        return E_INVALIDARG;
    const wchar_t *refusal = nullptr;
    CPeakScratch peaks;
    TRV7LoudnessFigures figures{};
    int64_t spanStart = 0, spanEnd = 0;
    const HRESULT hr = Answer(cChannels, true, refusal, [&] {
        if (!peaks.Reserve(m_nChannels))
            return LoudnessResult::OutOfMemory;
        const LoudnessResult result = m_Meter.QueryWindow(tStart, tDuration, &figures, peaks.TruePeaks(),
                                                            peaks.SamplePeaks(), m_nChannels);
        return result == LoudnessResult::Measured ? m_Meter.KeptSpan(&spanStart, &spanEnd) : result;
    });
    if (hr == S_OK)
        Deliver(figures, peaks, spanEnd, pFigures, pChannels, ptEnd);
    else if (hr == S_FALSE)
        NoLoudness(ptEnd);
    // Traced after the gate: nothing that holds it calls out.
    if (refusal)
        Trace(TraceCategory::Data, L"GetLoudness(%lld+%lld): %ls", static_cast<long long>(tStart),
              static_cast<long long>(tDuration), refusal);
    return hr;
}

HRESULT CTRV7AudioLoudnessCore::EndingAt(const wchar_t *name, LONGLONG tEnd, uint32_t steps,
                                         double *pLufs) noexcept
{
    if (!pLufs)
        return E_POINTER;
    const wchar_t *refusal = nullptr;
    double lufs = 0;
    const HRESULT hr = Answer(0, false, refusal, [&] {
        return steps == trv7loudness::kMomentarySteps ? m_Meter.MomentaryAt(tEnd, &lufs)
                                                      : m_Meter.ShortTermAt(tEnd, &lufs);
    });
    if (hr == S_OK)
        *pLufs = lufs;
    if (refusal)
        Trace(TraceCategory::Data, L"%ls(%lld): %ls", name, static_cast<long long>(tEnd), refusal);
    return hr;
}

HRESULT CTRV7AudioLoudnessCore::GetMomentary(LONGLONG tEnd, double *pLufs) noexcept
{
    return EndingAt(L"GetMomentary", tEnd, trv7loudness::kMomentarySteps, pLufs);
}

HRESULT CTRV7AudioLoudnessCore::GetShortTerm(LONGLONG tEnd, double *pLufs) noexcept
{
    return EndingAt(L"GetShortTerm", tEnd, trv7loudness::kShortTermSteps, pLufs);
}

HRESULT CTRV7AudioLoudnessCore::GetProgramLoudness(ULONG cChannels, TRV7Loudness *pFigures,
                                                   TRV7ChannelPeaks *pChannels, LONGLONG *ptEnd) noexcept
{
    if (!pFigures || !pChannels || !ptEnd)
        return E_POINTER;
    const wchar_t *refusal = nullptr;
    CPeakScratch peaks;
    TRV7LoudnessFigures figures{};
    int64_t spanStart = 0, spanEnd = 0;
    const HRESULT hr = Answer(cChannels, true, refusal, [&] {
        if (!peaks.Reserve(m_nChannels))
            return LoudnessResult::OutOfMemory;
        // The end first: the figures hold at least the steps before it.
        const LoudnessResult result = m_Meter.KeptSpan(&spanStart, &spanEnd);
        return result == LoudnessResult::Measured
                   ? m_Meter.WholeStream(&figures, peaks.TruePeaks(), peaks.SamplePeaks(), m_nChannels)
                   : result;
    });
    if (hr == S_OK)
        Deliver(figures, peaks, spanEnd, pFigures, pChannels, ptEnd);
    else if (hr == S_FALSE)
        NoLoudness(ptEnd);
    if (refusal)
        Trace(TraceCategory::Data, L"GetProgramLoudness: %ls", refusal);
    return hr;
}

HRESULT CTRV7AudioLoudnessCore::GetLoudnessSpan(LONGLONG *ptStart, LONGLONG *ptEnd) noexcept
{
    if (!ptStart || !ptEnd)
        return E_POINTER;
    const wchar_t *refusal = nullptr;
    int64_t spanStart = 0, spanEnd = 0;
    const HRESULT hr = Answer(0, false, refusal, [&] { return m_Meter.KeptSpan(&spanStart, &spanEnd); });
    if (hr == S_OK) {
        *ptStart = spanStart;
        *ptEnd = spanEnd;
    } else if (hr == S_FALSE)
        NoLoudness(ptEnd, ptStart);
    if (refusal)
        Trace(TraceCategory::Data, L"GetLoudnessSpan: %ls", refusal);
    return hr;
}
