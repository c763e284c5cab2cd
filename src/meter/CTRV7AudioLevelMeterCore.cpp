#include "meter/CTRV7AudioLevelMeterCore.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

static_assert(sizeof(WAVEFORMATEX) == sizeof(TRV7WaveFormat), "WAVEFORMATEX is 18 bytes");
static_assert(offsetof(WAVEFORMATEX, nAvgBytesPerSec) == offsetof(TRV7WaveFormat, nAvgBytesPerSec) &&
                  offsetof(WAVEFORMATEX, cbSize) == offsetof(TRV7WaveFormat, cbSize),
              "WAVEFORMATEX layout");
static_assert(sizeof(LONG) == sizeof(int32_t), "levels are 32-bit");

namespace {

constexpr char kSection[] = "TRV7AudioLevelMeter";
constexpr char kParam1Key[] = "param1";
constexpr char kParam2Key[] = "param2";

LONG ReadParam(const char *key) noexcept
{
    return static_cast<LONG>(GetProfileIntA(kSection, key, 0));
}

void WriteParam(const char *key, LONG value) noexcept
{
    char text[16];
    std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
    WriteProfileStringA(kSection, key, text);
}

} // namespace

CTRV7AudioLevelMeterCore::CTRV7AudioLevelMeterCore(ParamsChangedHook onParamsChanged,
                                                   void *context) noexcept
    : m_onParamsChanged(onParamsChanged), m_pHookContext(context)
{
    // The lock, a member, exists by now: then the parameters, then the format.
    m_Param1 = ReadParam(kParam1Key);
    m_Param2 = ReadParam(kParam2Key);
    m_Format = TRV7WaveFormat{};
}

CTRV7AudioLevelMeterCore::~CTRV7AudioLevelMeterCore()
{
    LONG param1, param2;
    {
        CAutoLock lock(&m_csMeter);
        param1 = m_Param1;
        param2 = m_Param2;
    }
    WriteParam(kParam1Key, param1);
    WriteParam(kParam2Key, param2);

    CAutoLock lock(&m_csMeter);
    m_History.Free();
}

HRESULT CTRV7AudioLevelMeterCore::GetParams(LONG *params) noexcept
{
    CAutoLock lock(&m_csMeter);
    if (!params)
        return E_POINTER;
    params[0] = m_Param1;
    params[1] = m_Param2;
    return S_OK;
}

HRESULT CTRV7AudioLevelMeterCore::SetParams(LONG param1, LONG param2) noexcept
{
    {
        CAutoLock lock(&m_csMeter);
        m_Param1 = param1;
        m_Param2 = param2;
    }
    if (m_onParamsChanged)
        m_onParamsChanged(m_pHookContext);
    return S_OK;
}

HRESULT CTRV7AudioLevelMeterCore::GetLevels(LONGLONG tStart, LONGLONG tDuration, LONGLONG *ptEnd,
                                            WAVEFORMATEX *pFormat, LONG *pLevels) noexcept
{
    CAutoLock lock(&m_csMeter);
    const LevelResult result =
        m_History.ComputeLevels(m_Format, tStart, tDuration, ptEnd,
                                reinterpret_cast<TRV7WaveFormat *>(pFormat),
                                reinterpret_cast<int32_t *>(pLevels));
    return result == LevelResult::NullPointer ? E_POINTER : S_OK;
}

void CTRV7AudioLevelMeterCore::CaptureSample(REFERENCE_TIME start, REFERENCE_TIME stop,
                                             ULONG length, const BYTE *data) noexcept
{
    CAutoLock lock(&m_csMeter);
    m_History.CaptureSample(start, stop, length, data, TRV7CaptureLayout::Of(m_Format));
}

void CTRV7AudioLevelMeterCore::SetWaveFormat(const BYTE *formatBlock, ULONG cbFormat) noexcept
{
    CAutoLock lock(&m_csMeter);
    if (!formatBlock || cbFormat == 0)
        return;
    m_Format = TRV7WaveFormat{};
    std::memcpy(&m_Format, formatBlock, std::min<size_t>(cbFormat, sizeof m_Format));
    // From here on every answer reads the history in this format.
    m_History.ChangeLayout(TRV7CaptureLayout::Of(m_Format));
}
