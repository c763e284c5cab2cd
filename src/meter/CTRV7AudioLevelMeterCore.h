// The level meter's state and the operations of ITRV7AudioLevelMeter, for the
// filter to wrap: the wave format, the two parameters kept in the profile
// file, and the sample history, all guarded by the meter lock.
#pragma once

#include "meter/CMeterHistory.h"
#include "platform/baseclasses/CCritSec.h"

#include <windows.h>
#include <mmreg.h>
#include <strmif.h>

class CTRV7AudioLevelMeterCore
{
public:
    // Called after SetParams has stored new values, with the meter lock
    // released, so that the owner can mark its persistence state dirty.
    using ParamsChangedHook = void (*)(void *context) noexcept;

    // Reads both parameters from the profile file.
    explicit CTRV7AudioLevelMeterCore(ParamsChangedHook onParamsChanged = nullptr,
                                      void *context = nullptr) noexcept;
    // Writes both parameters to the profile file, then frees the history.
    ~CTRV7AudioLevelMeterCore();
    CTRV7AudioLevelMeterCore(const CTRV7AudioLevelMeterCore &) = delete;
    CTRV7AudioLevelMeterCore &operator=(const CTRV7AudioLevelMeterCore &) = delete;

    HRESULT GetParams(LONG *params) noexcept;
    HRESULT SetParams(LONG param1, LONG param2) noexcept;
    HRESULT GetLevels(LONGLONG tStart, LONGLONG tDuration, LONGLONG *ptEnd,
                      WAVEFORMATEX *pFormat, LONG *pLevels) noexcept;

    void CaptureSample(REFERENCE_TIME start, REFERENCE_TIME stop, ULONG length,
                       const BYTE *data) noexcept;
    // Takes the first 18 bytes of a wave format block; a shorter block is
    // taken as far as it goes and the rest is zeroed. A null or empty block
    // leaves the format as it was. Captured bytes whose layout reads
    // differently from the new format's become its silence.
    void SetWaveFormat(const BYTE *formatBlock, ULONG cbFormat) noexcept;

private:
    TRV7WaveFormat m_Format;
    LONG m_Param1;
    LONG m_Param2;
    CCritSec m_csMeter;
    CMeterHistory m_History;
    ParamsChangedHook m_onParamsChanged;
    void *m_pHookContext;
};
