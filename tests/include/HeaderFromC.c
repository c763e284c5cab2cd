/* The public header must compile as C, with the C vtable form, and its C
 * call macros (COBJMACROS, as for the platform's own COM headers) must reach
 * the right slot with their arguments in order. A tiny C object answers each
 * slot with its own code. */
#define COBJMACROS
#include <initguid.h>
#include "TRV7AudioLevelMeter.h"

#include <stdio.h>

#define SLOT(n) MAKE_HRESULT(SEVERITY_SUCCESS, FACILITY_ITF, 0x100 + (n))

static LONG g_seen;

static HRESULT STDMETHODCALLTYPE QueryInterfaceSlot(void *This, REFIID riid, void **ppv)
{
    (void)This;
    g_seen = IsEqualGUID(riid, &IID_ITRV7AudioLevelMeter);
    *ppv = NULL;
    return SLOT(0);
}
static ULONG STDMETHODCALLTYPE AddRefSlot(void *This) { (void)This; return 1; }
static ULONG STDMETHODCALLTYPE ReleaseSlot(void *This) { (void)This; return 2; }

static HRESULT STDMETHODCALLTYPE GetParamsSlot(ITRV7AudioLevelMeter *This, LONG *params)
{
    (void)This;
    params[0] = 5;
    params[1] = -3;
    return SLOT(3);
}
static HRESULT STDMETHODCALLTYPE SetParamsSlot(ITRV7AudioLevelMeter *This, LONG param1, LONG param2)
{
    (void)This;
    g_seen = param1 * 10 + param2;
    return SLOT(4);
}
static HRESULT STDMETHODCALLTYPE GetLevelsSlot(ITRV7AudioLevelMeter *This, LONGLONG tStart, LONGLONG tDuration,
                                               LONGLONG *ptEnd, WAVEFORMATEX *pFormat, LONG *pLevels)
{
    (void)This;
    *ptEnd = tStart + tDuration;
    pFormat->nChannels = 1;
    pLevels[0] = 16384;
    return SLOT(5);
}

static HRESULT STDMETHODCALLTYPE CompanySlot(ITRV7FilterAbout *This, BSTR *company, BSTR *vendor, BSTR *web)
{
    (void)This;
    g_seen = (company != NULL) + 2 * (vendor != NULL) + 4 * (web != NULL);
    return SLOT(3);
}
static HRESULT STDMETHODCALLTYPE VersionSlot(ITRV7FilterAbout *This, DWORD *major, DWORD *minor, DWORD *build,
                                             DWORD *revision, BSTR *comments)
{
    (void)This;
    (void)comments;
    *major = 1;
    *minor = 0;
    *build = 8;
    *revision = 1027;
    return SLOT(4);
}
static HRESULT STDMETHODCALLTYPE ItemSlot(ITRV7FilterAbout *This, DWORD index, BSTR *name, BSTR *value)
{
    (void)This;
    (void)name;
    (void)value;
    g_seen = (LONG)index;
    return SLOT(5);
}

static HRESULT STDMETHODCALLTYPE SetXmlSlot(ITRV7XMLSettings *This, BSTR text)
{
    (void)This;
    (void)text;
    return SLOT(3);
}
static HRESULT STDMETHODCALLTYPE GetXmlSlot(ITRV7XMLSettings *This, BSTR *text, LPCWSTR name)
{
    (void)This;
    *text = NULL;
    g_seen = name[0];
    return SLOT(4);
}

static HRESULT STDMETHODCALLTYPE StatisticsSlot(ITRV7AudioLevelStatistics *This, LONGLONG tStart,
                                                LONGLONG tDuration, ULONG cChannels,
                                                TRV7ChannelStatistics *pChannels, ULONGLONG *pcFrames,
                                                LONGLONG *ptEnd, WAVEFORMATEXTENSIBLE *pFormat,
                                                ULONG *pcbFormat)
{
    (void)This;
    pChannels[cChannels - 1].peak = 0.5;
    pChannels[cChannels - 1].clipped = 3;
    *pcFrames = 441;
    *ptEnd = tStart + tDuration;
    pFormat->Format.nChannels = (WORD)cChannels;
    *pcbFormat = sizeof(WAVEFORMATEXTENSIBLE);
    return SLOT(3);
}

static HRESULT STDMETHODCALLTYPE LoudnessSlot(ITRV7AudioLoudness *This, LONGLONG tStart, LONGLONG tDuration,
                                              ULONG cChannels, TRV7Loudness *pFigures, TRV7ChannelPeaks *pChannels,
                                              LONGLONG *ptEnd)
{
    (void)This;
    pFigures->integrated = -23.0;
    pFigures->maxShortTerm = -22.5;
    pChannels[cChannels - 1].truePeak = -1.5;
    *ptEnd = tStart + tDuration;
    return SLOT(3);
}
static HRESULT STDMETHODCALLTYPE MomentarySlot(ITRV7AudioLoudness *This, LONGLONG tEnd, double *pLufs)
{
    (void)This;
    *pLufs = (double)tEnd / -1000.0;
    return SLOT(4);
}
static HRESULT STDMETHODCALLTYPE ShortTermSlot(ITRV7AudioLoudness *This, LONGLONG tEnd, double *pLufs)
{
    (void)This;
    *pLufs = (double)tEnd / -100.0;
    return SLOT(5);
}
static HRESULT STDMETHODCALLTYPE ProgramSlot(ITRV7AudioLoudness *This, ULONG cChannels, TRV7Loudness *pFigures,
                                             TRV7ChannelPeaks *pChannels, LONGLONG *ptEnd)
{
    (void)This;
    pFigures->range = 4.5;
    pChannels[cChannels - 1].samplePeak = -3.0;
    *ptEnd = 77;
    return SLOT(6);
}
static HRESULT STDMETHODCALLTYPE SpanSlot(ITRV7AudioLoudness *This, LONGLONG *ptStart, LONGLONG *ptEnd)
{
    (void)This;
    *ptStart = 10;
    *ptEnd = 20;
    return SLOT(7);
}

static ITRV7AudioLevelMeterVtbl g_meterVtbl = {
    (void *)QueryInterfaceSlot, (void *)AddRefSlot, (void *)ReleaseSlot, GetParamsSlot, SetParamsSlot,
    GetLevelsSlot};
static ITRV7FilterAboutVtbl g_aboutVtbl = {
    (void *)QueryInterfaceSlot, (void *)AddRefSlot, (void *)ReleaseSlot, CompanySlot, VersionSlot, ItemSlot};
static ITRV7XMLSettingsVtbl g_xmlVtbl = {
    (void *)QueryInterfaceSlot, (void *)AddRefSlot, (void *)ReleaseSlot, SetXmlSlot, GetXmlSlot};
static ITRV7AudioLevelStatisticsVtbl g_statisticsVtbl = {
    (void *)QueryInterfaceSlot, (void *)AddRefSlot, (void *)ReleaseSlot, StatisticsSlot};
static ITRV7AudioLoudnessVtbl g_loudnessVtbl = {
    (void *)QueryInterfaceSlot, (void *)AddRefSlot, (void *)ReleaseSlot, LoudnessSlot, MomentarySlot, ShortTermSlot,
    ProgramSlot, SpanSlot};

static int g_failures;

static void Check(int ok, const char *what)
{
    if (!ok) {
        printf("FAILED: %s\n", what);
        ++g_failures;
    }
}

int main(void)
{
    ITRV7AudioLevelMeter meter = {&g_meterVtbl};
    ITRV7FilterAbout about = {&g_aboutVtbl};
    ITRV7XMLSettings xml = {&g_xmlVtbl};
    ITRV7AudioLevelStatistics statistics = {&g_statisticsVtbl};
    ITRV7AudioLoudness loudness = {&g_loudnessVtbl};
    TRV7Loudness figures;
    TRV7ChannelPeaks peaks[2];
    LONGLONG start = 0;
    double lufs = 0;
    TRV7ChannelStatistics channels[2];
    WAVEFORMATEXTENSIBLE extensible;
    ULONGLONG frames = 0;
    ULONG formatSize = 0;
    LONG params[2] = {0, 0}, levels[1] = {0};
    LONGLONG end = 0;
    WAVEFORMATEX format = {0};
    DWORD major = 0, minor = 9, build = 0, revision = 0;
    BSTR text = NULL;
    void *unknown = &meter;

    ZeroMemory(channels, sizeof(channels));
    ZeroMemory(&extensible, sizeof(extensible));
    ZeroMemory(&figures, sizeof(figures));
    ZeroMemory(peaks, sizeof(peaks));

    Check(ITRV7AudioLevelMeter_QueryInterface(&meter, &IID_ITRV7AudioLevelMeter, &unknown) == SLOT(0) &&
              g_seen == 1 && unknown == NULL, "ITRV7AudioLevelMeter_QueryInterface");
    Check(ITRV7AudioLevelMeter_AddRef(&meter) == 1 && ITRV7AudioLevelMeter_Release(&meter) == 2,
          "ITRV7AudioLevelMeter_AddRef/Release");
    Check(ITRV7AudioLevelMeter_GetParams(&meter, params) == SLOT(3) && params[0] == 5 && params[1] == -3,
          "ITRV7AudioLevelMeter_GetParams");
    Check(ITRV7AudioLevelMeter_SetParams(&meter, 4, 2) == SLOT(4) && g_seen == 42, "ITRV7AudioLevelMeter_SetParams");
    Check(ITRV7AudioLevelMeter_GetLevels(&meter, 19490000, 500000, &end, &format, levels) == SLOT(5) &&
              end == 19990000 && format.nChannels == 1 && levels[0] == 16384,
          "ITRV7AudioLevelMeter_GetLevels");

    Check(ITRV7FilterAbout_AddRef(&about) == 1 && ITRV7FilterAbout_Release(&about) == 2, "ITRV7FilterAbout_AddRef/Release");
    Check(ITRV7FilterAbout_GetCompanyInfo(&about, NULL, &text, &text) == SLOT(3) && g_seen == 6,
          "ITRV7FilterAbout_GetCompanyInfo");
    Check(ITRV7FilterAbout_GetVersionInfo(&about, &major, &minor, &build, &revision, NULL) == SLOT(4) &&
              major == 1 && minor == 0 && build == 8 && revision == 1027,
          "ITRV7FilterAbout_GetVersionInfo");
    Check(ITRV7FilterAbout_GetVersionItem(&about, 7, &text, &text) == SLOT(5) && g_seen == 7,
          "ITRV7FilterAbout_GetVersionItem");

    Check(ITRV7XMLSettings_QueryInterface(&xml, &IID_ITRV7XMLSettings, &unknown) == SLOT(0) && g_seen == 0,
          "ITRV7XMLSettings_QueryInterface");
    Check(ITRV7XMLSettings_SetXMLSettings(&xml, NULL) == SLOT(3), "ITRV7XMLSettings_SetXMLSettings");
    Check(ITRV7XMLSettings_GetXMLSettings(&xml, &text, L"X") == SLOT(4) && g_seen == L'X' && text == NULL,
          "ITRV7XMLSettings_GetXMLSettings");
    Check(ITRV7FilterAbout_QueryInterface(&about, &IID_ITRV7FilterAbout, &unknown) == SLOT(0),
          "ITRV7FilterAbout_QueryInterface");

    Check(ITRV7AudioLevelStatistics_AddRef(&statistics) == 1 && ITRV7AudioLevelStatistics_Release(&statistics) == 2,
          "ITRV7AudioLevelStatistics_AddRef/Release");
    Check(ITRV7AudioLevelStatistics_GetStatistics(&statistics, 100, 20, 2, channels, &frames, &end, &extensible,
                                                  &formatSize) == SLOT(3) &&
              channels[1].peak == 0.5 && channels[1].clipped == 3 && channels[0].peak == 0.0 && frames == 441 &&
              end == 120 && extensible.Format.nChannels == 2 && formatSize == sizeof(WAVEFORMATEXTENSIBLE),
          "ITRV7AudioLevelStatistics_GetStatistics");

    Check(ITRV7AudioLoudness_AddRef(&loudness) == 1 && ITRV7AudioLoudness_Release(&loudness) == 2,
          "ITRV7AudioLoudness_AddRef/Release");
    Check(ITRV7AudioLoudness_GetLoudness(&loudness, 100, 20, 2, &figures, peaks, &end) == SLOT(3) &&
              figures.integrated == -23.0 && figures.maxShortTerm == -22.5 && peaks[1].truePeak == -1.5 &&
              peaks[0].truePeak == 0.0 && end == 120,
          "ITRV7AudioLoudness_GetLoudness");
    Check(ITRV7AudioLoudness_GetMomentary(&loudness, 23000, &lufs) == SLOT(4) && lufs == -23.0,
          "ITRV7AudioLoudness_GetMomentary");
    Check(ITRV7AudioLoudness_GetShortTerm(&loudness, 1800, &lufs) == SLOT(5) && lufs == -18.0,
          "ITRV7AudioLoudness_GetShortTerm");
    Check(ITRV7AudioLoudness_GetProgramLoudness(&loudness, 2, &figures, peaks, &end) == SLOT(6) &&
              figures.range == 4.5 && peaks[1].samplePeak == -3.0 && end == 77,
          "ITRV7AudioLoudness_GetProgramLoudness");
    Check(ITRV7AudioLoudness_GetLoudnessSpan(&loudness, &start, &end) == SLOT(7) && start == 10 && end == 20,
          "ITRV7AudioLoudness_GetLoudnessSpan");
    Check(TRV7_E_NOT_MEASURABLE == (HRESULT)0x80047301L && FAILED(TRV7_E_NOT_MEASURABLE),
          "TRV7_E_NOT_MEASURABLE");
    return g_failures == 0 ? 0 : 1;
}
