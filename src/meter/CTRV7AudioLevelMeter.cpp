#include "meter/CTRV7AudioLevelMeter.h"

#include "platform/baseclasses/CTransformInputPin.h"
#include "platform/win32/ComBoundary.h"
#include "platform/win32/Trace.h"

#include <uuids.h>
#include <vfwmsgs.h>

#include <new>

CUnknown *WINAPI CTRV7AudioLevelMeter::CreateInstance(LPUNKNOWN outer, HRESULT *phr)
{
    auto *filter = new (std::nothrow) CTRV7AudioLevelMeter(outer, phr);
    if (!filter && phr)
        *phr = E_OUTOFMEMORY;
    return filter;
}

CTRV7AudioLevelMeter::CTRV7AudioLevelMeter(LPUNKNOWN outer, HRESULT *phr)
    : CTRV7BaseFilterTml<CTransInPlaceFilter>(outer, phr, CLSID_TRV7AudioLevelMeter)
{
}

STDMETHODIMP CTRV7AudioLevelMeter::NonDelegatingQueryInterface(REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (IsEqualIID(riid, IID_ITRV7AudioLevelMeter))
        return GetInterface(static_cast<ITRV7AudioLevelMeter *>(this), ppv);
    if (IsEqualIID(riid, IID_ITRV7AudioLevelStatistics))
        return GetInterface(static_cast<ITRV7AudioLevelStatistics *>(this), ppv);
    if (IsEqualIID(riid, IID_ITRV7AudioLoudness))
        return GetInterface(static_cast<ITRV7AudioLoudness *>(this), ppv);
    // Our own page is always there, whatever the external page list holds.
    if (IsEqualIID(riid, IID_ISpecifyPropertyPages))
        return GetInterface(static_cast<ISpecifyPropertyPages *>(this), ppv);
    return FrameworkInterface(riid, ppv);
}

HRESULT CTRV7AudioLevelMeter::CheckInputType(const CMediaType *mtIn)
{
    if (!mtIn)
        return E_POINTER;
    if (IsEqualGUID(*mtIn->Type(), MEDIATYPE_Audio))
        return S_OK;
    Trace(TraceCategory::Format, L"meter refuses a type that is not audio");
    return VFW_E_TYPE_NOT_ACCEPTED;
}

namespace {

// What the media subtype of an audio type with a wave format block says of
// its samples; the block's own tag must agree for the samples to be measured.
SampleEncoding DeclaredEncoding(const CMediaType &mt) noexcept
{
    if (!IsEqualGUID(*mt.Type(), MEDIATYPE_Audio) || !IsEqualGUID(*mt.FormatType(), FORMAT_WaveFormatEx) ||
        !mt.Format() || mt.FormatLength() == 0)
        return SampleEncoding::None;
    if (IsEqualGUID(*mt.Subtype(), MEDIASUBTYPE_PCM))
        return SampleEncoding::Integer;
    if (IsEqualGUID(*mt.Subtype(), MEDIASUBTYPE_IEEE_FLOAT))
        return SampleEncoding::Float;
    return SampleEncoding::None;
}

} // namespace

HRESULT CTRV7AudioLevelMeter::SetMediaType(PIN_DIRECTION direction, const CMediaType *pmt)
{
    CTRV7BaseFilterTml<CTransInPlaceFilter>::SetMediaType(direction, pmt);
    if (direction != PINDIR_INPUT || !m_pInput)
        return S_OK;
    const CMediaType &current = m_pInput->CurrentMediaType();
    const SampleEncoding declared = DeclaredEncoding(current);
    if (declared == SampleEncoding::None)
        Trace(TraceCategory::Format,
              L"meter takes an audio type that is not PCM or IEEE float with a wave format block: it passes unmeasured");
    const BYTE *const block = declared != SampleEncoding::None ? current.Format() : nullptr;
    const ULONG cbBlock = declared != SampleEncoding::None ? current.FormatLength() : 0;
    m_Meter.SetInputFormat(declared, block, cbBlock);
    m_Loudness.SetInputFormat(declared, block, cbBlock);
    return S_OK;
}

HRESULT CTRV7AudioLevelMeter::CompleteConnect(PIN_DIRECTION direction, IPin *pReceivePin)
{
    CTRV7BaseFilterTml<CTransInPlaceFilter>::CompleteConnect(direction, pReceivePin);
    return S_OK;
}

HRESULT CTRV7AudioLevelMeter::BreakConnect(PIN_DIRECTION direction)
{
    const HRESULT hr = CTRV7BaseFilterTml<CTransInPlaceFilter>::BreakConnect(direction);
    if (direction == PINDIR_INPUT)
        m_Loudness.Disconnect();
    return hr;
}

HRESULT CTRV7AudioLevelMeter::EndFlush()
{
    m_Loudness.Restart();
    return CTRV7BaseFilterTml<CTransInPlaceFilter>::EndFlush();
}

HRESULT CTRV7AudioLevelMeter::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate)
{
    m_Loudness.Restart();
    return CTRV7BaseFilterTml<CTransInPlaceFilter>::NewSegment(tStart, tStop, dRate);
}

HRESULT CTRV7AudioLevelMeter::InitStream()
{
    m_Loudness.Restart();
    return CTRV7BaseFilterTml<CTransInPlaceFilter>::InitStream();
}

HRESULT CTRV7AudioLevelMeter::Transform(IMediaSample *pSample)
{
    if (!pSample)
        return E_POINTER;
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    if (FAILED(pSample->GetTime(&start, &stop)))
        return S_OK;
    const long size = pSample->GetSize();
    const long length = pSample->GetActualDataLength();
    if (size <= 0 || length <= 0)
        return S_OK;
    BYTE *data = nullptr;
    if (FAILED(pSample->GetPointer(&data)) || !data)
        return S_OK;
    // A sample never claims more data than its buffer holds.
    const ULONG taken = static_cast<ULONG>(length < size ? length : size);
    m_Meter.CaptureSample(start, stop, taken, data);
    m_Loudness.CaptureSample(start, stop, taken, data);
    return S_OK;
}

HRESULT CTRV7AudioLevelMeter::GetSettingsNames(std::vector<std::wstring> &names)
{
    return CallAtComBoundary([&names] {
        names.clear();
        names.emplace_back(L"TRV7AudioLevelMeter");
        return S_OK;
    });
}

STDMETHODIMP CTRV7AudioLevelMeter::GetPages(CAUUID *pPages)
{
    if (!pPages)
        return E_POINTER;
    pPages->cElems = 1;
    pPages->pElems = static_cast<GUID *>(CoTaskMemAlloc(sizeof(GUID)));
    if (!pPages->pElems)
        return E_OUTOFMEMORY;
    pPages->pElems[0] = CLSID_TRV7AudioLevelMeterProperties;
    return S_OK;
}

// The meter's stream data is the version header alone.
HRESULT CTRV7AudioLevelMeter::ReadFromStream(IStream *)
{
    return S_OK;
}

STDMETHODIMP CTRV7AudioLevelMeter::GetParams(LONG *params)
{
    return m_Meter.GetParams(params);
}

STDMETHODIMP CTRV7AudioLevelMeter::SetParams(LONG param1, LONG param2)
{
    // The filter marks itself dirty once the core has stored the values,
    // which takes no lock: the filter's lock is never taken inside the core.
    const HRESULT hr = m_Meter.SetParams(param1, param2);
    if (SUCCEEDED(hr))
        SetDirty(TRUE);
    return hr;
}

STDMETHODIMP CTRV7AudioLevelMeter::GetLevels(LONGLONG tStart, LONGLONG tDuration, LONGLONG *ptEnd,
                                             WAVEFORMATEX *pFormat, LONG *pLevels)
{
    return m_Meter.GetLevels(tStart, tDuration, ptEnd, pFormat, pLevels);
}

STDMETHODIMP CTRV7AudioLevelMeter::GetStatistics(LONGLONG tStart, LONGLONG tDuration, ULONG cChannels,
                                                 TRV7ChannelStatistics *pChannels, ULONGLONG *pcFrames,
                                                 LONGLONG *ptEnd, WAVEFORMATEXTENSIBLE *pFormat,
                                                 ULONG *pcbFormat)
{
    return m_Meter.GetStatistics(tStart, tDuration, cChannels, pChannels, pcFrames, ptEnd, pFormat, pcbFormat);
}

STDMETHODIMP CTRV7AudioLevelMeter::GetLoudness(LONGLONG tStart, LONGLONG tDuration, ULONG cChannels,
                                               TRV7Loudness *pFigures, TRV7ChannelPeaks *pChannels,
                                               LONGLONG *ptEnd)
{
    return m_Loudness.GetLoudness(tStart, tDuration, cChannels, pFigures, pChannels, ptEnd);
}

STDMETHODIMP CTRV7AudioLevelMeter::GetMomentary(LONGLONG tEnd, double *pLufs)
{
    return m_Loudness.GetMomentary(tEnd, pLufs);
}

STDMETHODIMP CTRV7AudioLevelMeter::GetShortTerm(LONGLONG tEnd, double *pLufs)
{
    return m_Loudness.GetShortTerm(tEnd, pLufs);
}

STDMETHODIMP CTRV7AudioLevelMeter::GetProgramLoudness(ULONG cChannels, TRV7Loudness *pFigures,
                                                      TRV7ChannelPeaks *pChannels, LONGLONG *ptEnd)
{
    return m_Loudness.GetProgramLoudness(cChannels, pFigures, pChannels, ptEnd);
}

STDMETHODIMP CTRV7AudioLevelMeter::GetLoudnessSpan(LONGLONG *ptStart, LONGLONG *ptEnd)
{
    return m_Loudness.GetLoudnessSpan(ptStart, ptEnd);
}
