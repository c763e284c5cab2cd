// The audio level meter filter: an in-place transform that passes audio on
// unchanged, keeps the most recent of it, and answers level queries through
// ITRV7AudioLevelMeter and ITRV7AudioLevelStatistics.
#pragma once

#include "framework/CTRV7BaseFilterTml.h"
#include "meter/CTRV7AudioLevelMeterCore.h"
#include "platform/baseclasses/CTransInPlaceFilter.h"

#include "TRV7AudioLevelMeter.h"

#include <string>
#include <vector>

class CTRV7AudioLevelMeter : public CTRV7BaseFilterTml<CTransInPlaceFilter>,
                             public ITRV7AudioLevelMeter,
                             public ITRV7AudioLevelStatistics
{
public:
    static CUnknown *WINAPI CreateInstance(LPUNKNOWN outer, HRESULT *phr);

    CTRV7AudioLevelMeter(LPUNKNOWN outer, HRESULT *phr);
    ~CTRV7AudioLevelMeter() override = default;

    // IUnknown of every interface sub-object, ours included.
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void **ppv) override;

    HRESULT CheckInputType(const CMediaType *mtIn) override;
    HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType *pmt) override;
    HRESULT CompleteConnect(PIN_DIRECTION direction, IPin *pReceivePin) override;
    HRESULT Transform(IMediaSample *pSample) override;

    HRESULT GetSettingsNames(std::vector<std::wstring> &names) override;
    STDMETHODIMP GetPages(CAUUID *pPages) override;
    HRESULT ReadFromStream(IStream *pStream) override;

    // ITRV7AudioLevelMeter
    STDMETHODIMP GetParams(LONG *params) override;
    STDMETHODIMP SetParams(LONG param1, LONG param2) override;
    STDMETHODIMP GetLevels(LONGLONG tStart, LONGLONG tDuration, LONGLONG *ptEnd, WAVEFORMATEX *pFormat,
                           LONG *pLevels) override;

    // ITRV7AudioLevelStatistics
    STDMETHODIMP GetStatistics(LONGLONG tStart, LONGLONG tDuration, ULONG cChannels,
                               TRV7ChannelStatistics *pChannels, ULONGLONG *pcFrames, LONGLONG *ptEnd,
                               WAVEFORMATEXTENSIBLE *pFormat, ULONG *pcbFormat) override;

private:
    CTRV7AudioLevelMeterCore m_Meter;
};
