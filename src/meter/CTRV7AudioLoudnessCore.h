// The filter's loudness meter and the operations of ITRV7AudioLoudness, for
// the filter to wrap: the input connection's format, the meter
// (meter/core/CLoudnessMeter.h) that measures every captured sample, and the
// points where its measurement starts anew.
//
// Locks: the writer lock puts capture, restart and format changes on one
// thread at a time (the core's single writer); the query gate keeps queries
// out while a format change may reallocate the store. A capture never takes
// the gate, so no query makes the streaming thread wait, and a query waits
// only for a format change, never for a capture.
#pragma once

#include "meter/core/CFormatLock.h"
#include "meter/core/CLoudnessMeter.h"
#include "meter/core/CSampleLayout.h"
#include "platform/win32/CCritSec.h"

#include <windows.h>
#include <strmif.h>

#include "TRV7AudioLevelMeter.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <shared_mutex>

class CTRV7AudioLoudnessCore
{
public:
    CTRV7AudioLoudnessCore() noexcept = default;
    CTRV7AudioLoudnessCore(const CTRV7AudioLoudnessCore &) = delete;
    CTRV7AudioLoudnessCore &operator=(const CTRV7AudioLoudnessCore &) = delete;

    // Every input type the filter takes, as CTRV7AudioLevelMeterCore takes
    // it; a type that reads like the last one keeps the measurement.
    void SetInputFormat(SampleEncoding declared, const BYTE *formatBlock, ULONG cbFormat) noexcept;
    // The input disconnected: the store goes, queries answer no data.
    void Disconnect() noexcept;
    // Flush, new segment, or streaming after a stop: the measurement anew.
    void Restart() noexcept;
    void CaptureSample(REFERENCE_TIME start, REFERENCE_TIME stop, ULONG length, const BYTE *data) noexcept;

    HRESULT GetLoudness(LONGLONG tStart, LONGLONG tDuration, ULONG cChannels, TRV7Loudness *pFigures,
                        TRV7ChannelPeaks *pChannels, LONGLONG *ptEnd) noexcept;
    HRESULT GetMomentary(LONGLONG tEnd, double *pLufs) noexcept;
    HRESULT GetShortTerm(LONGLONG tEnd, double *pLufs) noexcept;
    HRESULT GetProgramLoudness(ULONG cChannels, TRV7Loudness *pFigures, TRV7ChannelPeaks *pChannels,
                               LONGLONG *ptEnd) noexcept;
    HRESULT GetLoudnessSpan(LONGLONG *ptStart, LONGLONG *ptEnd) noexcept;

private:
    enum class InputState
    {
        NeverConnected,
        NotMeasurable,  // a format or rate the meter does not read
        NoStore,        // measurable, but the store could not be had
        Measured
    };

    // The checks every query shares, from "never connected" to the array's
    // room (cChannels of 0 with checkRoom false skips that one); S_OK to go
    // on. Under the query gate.
    HRESULT Admit(ULONG cChannels, bool checkRoom, const wchar_t *&refusal) const noexcept;
    // Admit, then `measure` (the meter's reads into the query's own
    // figures), under the query gate, until no restart came between its
    // first read and its last, so that an answer that takes two reads of
    // the meter has both from one stream: S_OK for figures, S_FALSE for no
    // data, E_OUTOFMEMORY for a query without its scratch; refusal says why
    // there are none.
    template <class Measure>
    HRESULT Answer(ULONG cChannels, bool checkRoom, const wchar_t *&refusal, Measure measure) const noexcept
    {
        std::shared_lock<CFormatLock> gate(m_QueryGate);
        const HRESULT hr = Admit(cChannels, checkRoom, refusal);
        if (hr != S_OK)
            return hr;
        for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
            const uint32_t restarts = m_nRestarts.load(std::memory_order_acquire);
            const LoudnessResult result = measure();
            std::atomic_thread_fence(std::memory_order_acquire);
            if ((restarts & 1) == 0 && m_nRestarts.load(std::memory_order_relaxed) == restarts)
                return Outcome(result, refusal);
        }
        refusal = L"no data: the measurement started anew while it was read";
        return S_FALSE;
    }
    static HRESULT Outcome(LoudnessResult result, const wchar_t *&refusal) noexcept;
    HRESULT EndingAt(const wchar_t *name, LONGLONG tEnd, uint32_t steps, double *pLufs) noexcept;

    static constexpr int kReadAttempts = 4;

    CCritSec m_csWriter;
    mutable CFormatLock m_QueryGate;
    CLoudnessMeter m_Meter;
    InputState m_State = InputState::NeverConnected;
    unsigned m_nChannels = 0;  // of the latest input type
    // Twice the restarts since the meter was made, plus one during each.
    std::atomic<uint32_t> m_nRestarts{0};
};
