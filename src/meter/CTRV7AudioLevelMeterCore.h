// The level meter's state and the operations of ITRV7AudioLevelMeter and
// ITRV7AudioLevelStatistics, for the filter to wrap: the wave format, the
// connection's full format, the two parameters kept in the profile file, and
// the sample history. A capture takes no lock and never waits: the history
// keeps its readers apart from its one writer (meter/core/CMeterHistory.h);
// the parameters are one atomic pair; the formats are read under the format
// lock, shared by the queries and taken alone by a change of type, which
// DirectShow never makes while the input pin streams.
#pragma once

#include "meter/core/CFormatLock.h"
#include "meter/core/CMeterHistory.h"
#include "meter/core/CSampleLayout.h"

#include <windows.h>
#include <mmreg.h>
#include <strmif.h>

#include <atomic>
#include <cstdint>

#include "TRV7AudioLevelMeter.h"

class CTRV7AudioLevelMeterCore
{
public:
    // Reads both parameters from the profile file.
    CTRV7AudioLevelMeterCore() noexcept;
    // Writes both parameters to the profile file, then frees the history.
    ~CTRV7AudioLevelMeterCore();
    CTRV7AudioLevelMeterCore(const CTRV7AudioLevelMeterCore &) = delete;
    CTRV7AudioLevelMeterCore &operator=(const CTRV7AudioLevelMeterCore &) = delete;

    HRESULT GetParams(LONG *params) noexcept;
    HRESULT SetParams(LONG param1, LONG param2) noexcept;
    HRESULT GetLevels(LONGLONG tStart, LONGLONG tDuration, LONGLONG *ptEnd,
                      WAVEFORMATEX *pFormat, LONG *pLevels) noexcept;

    HRESULT GetStatistics(LONGLONG tStart, LONGLONG tDuration, ULONG cChannels,
                          TRV7ChannelStatistics *pChannels, ULONGLONG *pcFrames, LONGLONG *ptEnd,
                          WAVEFORMATEXTENSIBLE *pFormat, ULONG *pcbFormat) noexcept;

    void CaptureSample(REFERENCE_TIME start, REFERENCE_TIME stop, ULONG length,
                       const BYTE *data) noexcept;
    // Every input type the filter takes. `declared` is what its media subtype
    // says of the samples: Integer for PCM, Float for IEEE float, None for
    // anything else or a type without a wave format block. The block becomes
    // the statistics' format. A PCM type's block also becomes the levels'
    // format: its first 18 bytes, a shorter block as far as it goes and the
    // rest zeroed. Any other type leaves the levels' format as it was, and
    // the levels answer no data until a PCM type comes again. Captured bytes
    // whose layout reads differently from the new format's become its silence.
    void SetInputFormat(SampleEncoding declared, const BYTE *formatBlock, ULONG cbFormat) noexcept;

private:
    // GetStatistics under the format lock; refusal says why it answers no
    // figures.
    HRESULT MeasureStatistics(LONGLONG tStart, LONGLONG tDuration, ULONG cChannels,
                              TRV7ChannelStatistics *pChannels, ULONGLONG *pcFrames, LONGLONG *ptEnd,
                              WAVEFORMATEXTENSIBLE *pFormat, ULONG *pcbFormat, const wchar_t *&refusal) noexcept;
    void TakeFullFormat(SampleEncoding declared, const BYTE *formatBlock, ULONG cbFormat) noexcept;

    // Both parameters in one word, so that a reader sees a pair one call set.
    static uint64_t PackParams(LONG param1, LONG param2) noexcept;

    TRV7WaveFormat m_Format;           // under m_FormatLock
    std::atomic<uint64_t> m_Params{0};
    // Queries share it; a change of type, or the end, takes it alone.
    // Captures never take it.
    CFormatLock m_FormatLock;
    CMeterHistory m_History;
    // The connection's format block as far as a WAVEFORMATEXTENSIBLE goes,
    // the size of the format in it and how its frames read; m_bLevelsFormat
    // says whether the connection is the PCM one that m_Format describes.
    // The layout is the one the history reads its bytes as, too.
    BYTE m_FullFormat[CSampleLayout::kMaxFormatBytes] = {};
    ULONG m_cbFullFormat = 0;
    CSampleLayout m_Layout;  // of the latest input type
    bool m_bInputTypeSet = false;
    bool m_bLevelsFormat = true;
};
