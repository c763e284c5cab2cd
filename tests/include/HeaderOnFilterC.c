#define COBJMACROS
#include "TRV7AudioLevelMeter.h"

#include "HeaderOnFilterC.h"

HRESULT CMeterSetAndGetParams(IUnknown *filter, LONG param1, LONG param2, LONG *params)
{
    ITRV7AudioLevelMeter *meter = NULL;
    HRESULT hr = IUnknown_QueryInterface(filter, &IID_ITRV7AudioLevelMeter, (void **)&meter);
    if (FAILED(hr))
        return hr;
    hr = ITRV7AudioLevelMeter_SetParams(meter, param1, param2);
    if (SUCCEEDED(hr))
        hr = ITRV7AudioLevelMeter_GetParams(meter, params);
    ITRV7AudioLevelMeter_Release(meter);
    return hr;
}

HRESULT CMeterGetLevels(IUnknown *filter, LONGLONG duration, LONGLONG *end, WAVEFORMATEX *format,
                        LONG *levels)
{
    ITRV7AudioLevelMeter *meter = NULL;
    HRESULT hr = IUnknown_QueryInterface(filter, &IID_ITRV7AudioLevelMeter, (void **)&meter);
    if (FAILED(hr))
        return hr;
    hr = meter->lpVtbl->GetLevels(meter, 1, duration, end, format, levels);
    ITRV7AudioLevelMeter_Release(meter);
    return hr;
}

HRESULT CAboutGetVersion(IUnknown *filter, DWORD *version)
{
    ITRV7FilterAbout *about = NULL;
    BSTR comments = NULL;
    HRESULT hr = IUnknown_QueryInterface(filter, &IID_ITRV7FilterAbout, (void **)&about);
    if (FAILED(hr))
        return hr;
    hr = ITRV7FilterAbout_GetVersionInfo(about, &version[0], &version[1], &version[2], &version[3], &comments);
    SysFreeString(comments);
    ITRV7FilterAbout_Release(about);
    return hr;
}

HRESULT CXmlGetSettings(IUnknown *filter, BSTR *text, LPCWSTR name)
{
    ITRV7XMLSettings *xml = NULL;
    HRESULT hr = IUnknown_QueryInterface(filter, &IID_ITRV7XMLSettings, (void **)&xml);
    if (FAILED(hr))
        return hr;
    hr = ITRV7XMLSettings_GetXMLSettings(xml, text, name);
    ITRV7XMLSettings_Release(xml);
    return hr;
}

HRESULT CStatisticsGet(IUnknown *filter, LONGLONG duration, ULONGLONG *frames, LONGLONG *end)
{
    ITRV7AudioLevelStatistics *statistics = NULL;
    TRV7ChannelStatistics channels[2];
    WAVEFORMATEXTENSIBLE format;
    ULONG formatSize = 0;
    HRESULT hr = IUnknown_QueryInterface(filter, &IID_ITRV7AudioLevelStatistics, (void **)&statistics);
    if (FAILED(hr))
        return hr;
    hr = ITRV7AudioLevelStatistics_GetStatistics(statistics, 1, duration, 2, channels, frames, end, &format,
                                                 &formatSize);
    ITRV7AudioLevelStatistics_Release(statistics);
    return hr;
}

HRESULT CLoudnessSpan(IUnknown *filter, LONGLONG *start, LONGLONG *end)
{
    ITRV7AudioLoudness *loudness = NULL;
    HRESULT hr = IUnknown_QueryInterface(filter, &IID_ITRV7AudioLoudness, (void **)&loudness);
    if (FAILED(hr))
        return hr;
    hr = ITRV7AudioLoudness_GetLoudnessSpan(loudness, start, end);
    ITRV7AudioLoudness_Release(loudness);
    return hr;
}
