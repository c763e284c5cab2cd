// The audio level meter filter: an in-place transform that passes audio on
// unchanged, keeps the most recent of it, and answers level queries through
// ITRV7AudioLevelMeter and ITRV7AudioLevelStatistics; it measures the
// loudness of all of it too, for ITRV7AudioLoudness.
#pragma once

#include "framework/CTRV7BaseFilterTml.h"
#include "meter/CTRV7AudioLevelMeterCore.h"
#include "meter/CTRV7AudioLoudnessCore.h"
#include "platform/baseclasses/CTransInPlaceFilter.h"

#include "TRV7AudioLevelMeter.h"

#include <string>
#include <vector>

class CTRV7AudioLevelMeter : public CTRV7BaseFilterTml<CTransInPlaceFilter>,
                             public ITRV7AudioLevelMeter,
                             public ITRV7AudioLevelStatistics,
                             public ITRV7AudioLoudness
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
    HRESULT BreakConnect(PIN_DIRECTION direction) override;
    HRESULT Transform(IMediaSample *pSample) override;
    HRESULT EndFlush() override;
    HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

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

    // ITRV7AudioLoudness
    STDMETHODIMP GetLoudness(LONGLONG tStart, LONGLONG tDuration, ULONG cChannels, TRV7Loudness *pFigures,
                             TRV7ChannelPeaks *pChannels, LONGLONG *ptEnd) override;
    STDMETHODIMP GetMomentary(LONGLONG tEnd, double *pLufs) override;
    STDMETHODIMP GetShortTerm(LONGLONG tEnd, double *pLufs) override;
    STDMETHODIMP GetProgramLoudness(ULONG cChannels, TRV7Loudness *pFigures, TRV7ChannelPeaks *pChannels,
                                    LONGLONG *ptEnd) override;
    STDMETHODIMP GetLoudnessSpan(LONGLONG *ptStart, LONGLONG *ptEnd) override;

protected:
    // Leaving the stopped state: the loudness of the stream to come starts
    // anew, so that a stopped filter still answers for the stream it ran.
    HRESULT InitStream() override;

private:
    CTRV7AudioLevelMeterCore m_Meter;
    CTRV7AudioLoudnessCore m_Loudness;
};
