// A bare COM object that hands out ITRV7AudioLevelMeter and forwards it to
// the meter core, so that the core is tested through the interface the way
// the filter will expose it.
#pragma once

#include "meter/CTRV7AudioLevelMeterCore.h"

#include "TRV7AudioLevelMeter.h"

#include <atomic>
#include <functional>

// A wave format of whole bytes per sample, its block alignment and byte rate
// following from the rest.
inline WAVEFORMATEX TestWaveFormat(WORD tag, WORD channels, WORD bits, DWORD rate, WORD cbSize = 0)
{
    WAVEFORMATEX format{};
    format.wFormatTag = tag;
    format.nChannels = channels;
    format.nSamplesPerSec = rate;
    format.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    format.nAvgBytesPerSec = rate * format.nBlockAlign;
    format.wBitsPerSample = bits;
    format.cbSize = cbSize;
    return format;
}

class CMeterHarness final : public ITRV7AudioLevelMeter
{
public:
    // The object starts with one reference, owned by the caller.
    CMeterHarness() noexcept;

    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP GetParams(LONG *params) override;
    STDMETHODIMP SetParams(LONG param1, LONG param2) override;
    STDMETHODIMP GetLevels(LONGLONG tStart, LONGLONG tDuration, LONGLONG *ptEnd,
                           WAVEFORMATEX *pFormat, LONG *pLevels) override;

    CTRV7AudioLevelMeterCore &Core() noexcept { return m_Core; }

    // How often the core reported new parameters, and what runs when it does.
    int ParamsChangedCount() const noexcept { return m_cParamsChanged; }
    std::function<void()> m_onParamsChanged;

private:
    ~CMeterHarness() = default;
    static void ParamsChanged(void *context) noexcept;

    std::atomic<LONG> m_cRef{1};
    std::atomic<int> m_cParamsChanged{0};
    CTRV7AudioLevelMeterCore m_Core;
};
