/*
 * TRV7AudioLevelMeter.h - what a host application needs to use the
 * TRV7AudioLevelMeter DirectShow filter (TRV7AudioLevelMeter.ax).
 *
 * The filter is an in-place audio transform: put it between an audio source
 * (for example the WAVE Parser's output) and a renderer, run the graph, and
 * poll ITRV7AudioLevelMeter::GetLevels from any thread for the per-channel
 * level of a window of the audio that has just passed. The audio itself goes
 * through unchanged. The filter is registered with MERIT_DO_NOT_USE: the
 * graph builder never inserts it by itself, a host adds it explicitly.
 *
 * Creating it: CoCreateInstance(CLSID_TRV7AudioLevelMeter, NULL,
 * CLSCTX_INPROC_SERVER, IID_IBaseFilter, ...) once the module is registered
 * (regsvr32 TRV7AudioLevelMeter.ax), or without registration from the
 * module's DllGetClassObject (load it by its absolute path, and keep it loaded
 * until every object made from it has been released). The four interfaces
 * below are reached through QueryInterface on the filter; they are thread
 * safe.
 *
 * Usable from C and C++. In exactly one C translation unit of a host, include
 * <initguid.h> before this header to define the identifiers; C++ code can
 * also use __uuidof() on the interfaces. C code calls through lpVtbl or the
 * ITRV7..._Method(This, ...) macros at the end of this header.
 *
 * All methods use the COM calling convention (__stdcall) and return HRESULT.
 */
#ifndef TRV7_AUDIO_LEVEL_METER_H
#define TRV7_AUDIO_LEVEL_METER_H

#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <mmreg.h>

/* The filter: {19B16BC9-89D2-4FEF-AD6D-E7F74BE06876}. */
DEFINE_GUID(CLSID_TRV7AudioLevelMeter,
            0x19b16bc9, 0x89d2, 0x4fef, 0xad, 0x6d, 0xe7, 0xf7, 0x4b, 0xe0, 0x68, 0x76);
/* Its property page: {75064339-8544-4719-BAF9-BD8D4E992942}. */
DEFINE_GUID(CLSID_TRV7AudioLevelMeterProperties,
            0x75064339, 0x8544, 0x4719, 0xba, 0xf9, 0xbd, 0x8d, 0x4e, 0x99, 0x29, 0x42);

DEFINE_GUID(IID_ITRV7AudioLevelMeter,
            0xd8e9ccc0, 0x112a, 0x4313, 0x8e, 0x94, 0x33, 0x1d, 0x2a, 0x30, 0x0c, 0x93);
DEFINE_GUID(IID_ITRV7FilterAbout,
            0x4f8f4e9b, 0xc703, 0x44ca, 0x88, 0x1f, 0xaf, 0xbd, 0x25, 0x3d, 0x07, 0x7a);
DEFINE_GUID(IID_ITRV7XMLSettings,
            0x34bb5c21, 0xa134, 0x4df0, 0x9f, 0x93, 0xe5, 0x55, 0xd6, 0xd4, 0xb7, 0xb0);
DEFINE_GUID(IID_ITRV7AudioLevelStatistics,
            0x7e9cd1c1, 0xe12a, 0x453a, 0xa1, 0x71, 0xfb, 0x18, 0x92, 0x9c, 0x76, 0x8a);


/*
 * ITRV7AudioLevelMeter - levels of the audio that passed through the filter.
 *
 * GetParams(params): params points to two LONGs that receive parameter 1
 *     and parameter 2. S_OK, or E_POINTER for a null pointer (nothing written).
 *
 * SetParams(param1, param2): stores both values unchecked and marks the
 *     filter's persistence state dirty. Always S_OK. The two parameters have
 *     no effect on the measurement; the filter keeps them in the profile file
 *     (win.ini), section "TRV7AudioLevelMeter", keys "param1" and "param2":
 *     read when a filter is created, written when it is destroyed.
 *
 * GetLevels(tStart, tDuration, ptEnd, pFormat, pLevels): the mean absolute
 *     sample value of every channel over the stream-time window
 *     [tStart, tStart + tDuration), in 100-ns units.
 *
 *     The history: the filter keeps the last 8 media samples' worth of audio
 *     (8 chunks of the first sample's length, H bytes in all), covering the
 *     stream times (end - span, end], where end is the stop time of the
 *     latest sample and span 8 times the first sample's duration; history
 *     byte p stands for time end - span + p * span / H. A sample shorter
 *     than the first fills the end of its chunk, so that its audio ends at
 *     end, and silence fills the chunk's front. When the input is connected
 *     again with a PCM format whose frames read differently (another format
 *     tag, channel count, bits per sample or block alignment), the kept
 *     audio becomes that format's silence at once; H, span and end stay.
 *     Until 8 samples have passed, the older part of the history holds no
 *     audio yet: keep windows after the stream's first sample time (0 for a
 *     stream played from its start). To measure the latest audio, learn end
 *     first (a query with tDuration 0 at a time known to be inside, e.g. just
 *     before the end seen last), then ask for
 *     [end - length - a little, end - a little).
 *
 *     Which windows are answered, exactly: with begin = end - span,
 *         offset = floor((tStart - begin) * H / span)
 *         bytes  = floor(tDuration * H / span)     (0 for tDuration <= 0)
 *     in exact integer arithmetic, a window is answered when tStart != 0,
 *     begin < tStart < end and offset + bytes < H. The end check is made on
 *     these truncated byte counts, not on times: every window that ends
 *     before end is answered, and a window that ends at end or after it is
 *     answered too when the truncation brings it back inside, which happens
 *     only for a window that ends less than one byte's time (span / H units,
 *     about 56.7 at 44.1 kHz stereo 16-bit) after end. Such a window reads
 *     history bytes only. The levels are those of the ceil(bytes /
 *     nBlockAlign) frames from offset rounded down to the start of its
 *     frame, as far as the history goes: per channel, the sum of absolute
 *     sample values times nBlockAlign / bytes (and times 256 for 8-bit
 *     audio).
 *
 *     Results:
 *     - S_OK with *ptEnd = the history's end time: a measurement.
 *       *pFormat receives the 18-byte WAVEFORMATEX of the input connection,
 *       including cbSize (its nBlockAlign and nChannels are never 0), and
 *       pLevels[0 .. nChannels - 1] the levels.
 *     - S_OK with *ptEnd == 0: no data. Nothing has been captured yet,
 *       tStart is 0, or the window does not begin strictly inside the
 *       history or fails the end check above (a window too large to measure
 *       fails it). pFormat and pLevels are left untouched; the answer does
 *       not say on which side the window missed. Always test *ptEnd before
 *       reading the levels.
 *     - The end time is the latest sample's stop time as its source stamped
 *       it. While that sample stops at stream time 0 or earlier (preroll, or
 *       a stream whose times begin below 0), end is 0 or negative and
 *       windows inside (end - span, end) are still measured: *ptEnd is then
 *       negative, or 0 with the levels and the format written, which looks
 *       like no data by *ptEnd alone. A host that needs to tell them apart
 *       sets pFormat->nBlockAlign to 0 before the call: a measurement writes
 *       a non-zero one, no data leaves pFormat untouched.
 *     - E_POINTER: a window that begins inside the history, but ptEnd,
 *       pFormat or pLevels is null. Nothing is written. (For a window that
 *       begins outside, a null ptEnd is no error: S_OK, nothing written.)
 *     - For a window that begins inside, a tDuration of 0, one shorter than
 *       the time of one byte, or a negative one gives S_OK with every level 0
 *       and the format and end time written.
 *
 *     pLevels must have room for one LONG per channel of the connected format
 *     (its nChannels; every channel is measured, even beyond 32). A host that
 *     does not know the format yet reads it from the filter's input pin
 *     (IPin::ConnectionMediaType, a WAVEFORMATEX block) or passes room for
 *     65535 LONGs, the most a format can state.
 *
 *     Levels are on the format's own full scale, by sample container: 8-bit
 *     audio (unsigned, 128 is silence) is reported on the 16-bit scale, so both
 *     have full scale 32768; 3-byte samples 8388608 (24-bit); 4-byte samples
 *     2147483648 (32-bit). A level in dBFS is 20 * log10(level / full scale).
 *     Sums are kept in 64 bits; a level beyond the LONG range is clamped to it.
 *     Only PCM (MEDIASUBTYPE_PCM with a FORMAT_WaveFormatEx block) is
 *     measured. Other audio connects and passes through, but its format is
 *     not taken: queries give no data, or read it as the format of an
 *     earlier PCM connection of the same filter.
 */
#undef INTERFACE
#define INTERFACE ITRV7AudioLevelMeter
DECLARE_INTERFACE_(ITRV7AudioLevelMeter, IUnknown)
{
    STDMETHOD(QueryInterface)(THIS_ REFIID riid, void **ppv) PURE;
    STDMETHOD_(ULONG, AddRef)(THIS) PURE;
    STDMETHOD_(ULONG, Release)(THIS) PURE;

    STDMETHOD(GetParams)(THIS_ LONG *params) PURE;
    STDMETHOD(SetParams)(THIS_ LONG param1, LONG param2) PURE;
    STDMETHOD(GetLevels)(THIS_ LONGLONG tStart, LONGLONG tDuration, LONGLONG *ptEnd,
                         WAVEFORMATEX *pFormat, LONG *pLevels) PURE;
};
#undef INTERFACE

/*
 * ITRV7FilterAbout - who made the filter and which build it is.
 * Strings are new BSTRs owned by the caller (SysFreeString); an output
 * pointer given as null is simply not filled.
 *
 * GetCompanyInfo(company, vendor, webAddress): the maker's texts.
 * GetVersionInfo(major, minor, build, revision, comments): the file version
 *     of the module and the version block's comments text. The version block
 *     is read from the module's own file on the first call that needs it.
 * GetVersionItem(index, name, value): the index-th item (name and text) of
 *     the module's version block; VFW_S_NO_MORE_ITEMS past the last one.
 *     Enumerate from index 0 while the result is S_OK.
 */
#define INTERFACE ITRV7FilterAbout
DECLARE_INTERFACE_(ITRV7FilterAbout, IUnknown)
{
    STDMETHOD(QueryInterface)(THIS_ REFIID riid, void **ppv) PURE;
    STDMETHOD_(ULONG, AddRef)(THIS) PURE;
    STDMETHOD_(ULONG, Release)(THIS) PURE;

    STDMETHOD(GetCompanyInfo)(THIS_ BSTR *company, BSTR *vendor, BSTR *webAddress) PURE;
    STDMETHOD(GetVersionInfo)(THIS_ DWORD *major, DWORD *minor, DWORD *build, DWORD *revision,
                              BSTR *comments) PURE;
    STDMETHOD(GetVersionItem)(THIS_ DWORD index, BSTR *name, BSTR *value) PURE;
};
#undef INTERFACE

/*
 * ITRV7XMLSettings - settings text of the filter family. The level meter
 * keeps no settings text: SetXMLSettings answers E_NOTIMPL (E_POINTER for a
 * null text); GetXMLSettings stores null and answers E_NOTIMPL (E_POINTER
 * for a null pointer or name).
 */
#define INTERFACE ITRV7XMLSettings
DECLARE_INTERFACE_(ITRV7XMLSettings, IUnknown)
{
    STDMETHOD(QueryInterface)(THIS_ REFIID riid, void **ppv) PURE;
    STDMETHOD_(ULONG, AddRef)(THIS) PURE;
    STDMETHOD_(ULONG, Release)(THIS) PURE;

    STDMETHOD(SetXMLSettings)(THIS_ BSTR text) PURE;
    STDMETHOD(GetXMLSettings)(THIS_ BSTR *text, LPCWSTR name) PURE;
};
#undef INTERFACE

/*
 * ITRV7AudioLevelStatistics - full-scale statistics of the same history.
 *
 * GetStatistics(tStart, tDuration, cChannels, pChannels, pcFrames, ptEnd,
 *               pFormat, pcbFormat): for the frames of the history whose
 *     stream time lies in [tStart, tStart + tDuration), per channel: the
 *     mean absolute value, the RMS and the peak absolute value, each on full
 *     scale (1.0 is full scale for every format), and the number of clipped
 *     samples (at full scale or beyond it). *pcFrames receives the window's
 *     frame count, *ptEnd the history's end time, pFormat the connection's
 *     format (room for a WAVEFORMATEXTENSIBLE) and *pcbFormat its size in
 *     bytes (18 + cbSize).
 *
 *     Results:
 *     - S_OK: a measurement; every output written.
 *     - S_FALSE: no data (nothing captured yet, or the window does not lie
 *       wholly inside the history); *ptEnd = 0 and *pcFrames = 0, nothing
 *       else written.
 *     - TRV7_E_NOT_MEASURABLE: the connected format is not one the
 *       statistics measure; nothing written.
 *     - E_NOT_SUFFICIENT_BUFFER: cChannels, the capacity of pChannels in
 *       entries, is below the format's channel count; nothing written.
 *     - E_POINTER: an output pointer is null; nothing written.
 *     - E_INVALIDARG: a negative tDuration; nothing written.
 */
#define TRV7_E_NOT_MEASURABLE ((HRESULT)0x80047301L)

typedef struct TRV7ChannelStatistics
{
    double mean;       /* mean absolute value, 1.0 = full scale */
    double rms;        /* root mean square, 1.0 = full scale */
    double peak;       /* largest absolute value, 1.0 = full scale */
    ULONGLONG clipped; /* samples at full scale or beyond it */
} TRV7ChannelStatistics;

#define INTERFACE ITRV7AudioLevelStatistics
DECLARE_INTERFACE_(ITRV7AudioLevelStatistics, IUnknown)
{
    STDMETHOD(QueryInterface)(THIS_ REFIID riid, void **ppv) PURE;
    STDMETHOD_(ULONG, AddRef)(THIS) PURE;
    STDMETHOD_(ULONG, Release)(THIS) PURE;

    STDMETHOD(GetStatistics)(THIS_ LONGLONG tStart, LONGLONG tDuration, ULONG cChannels,
                             TRV7ChannelStatistics *pChannels, ULONGLONG *pcFrames,
                             LONGLONG *ptEnd, WAVEFORMATEXTENSIBLE *pFormat,
                             ULONG *pcbFormat) PURE;
};
#undef INTERFACE

#if !defined(__cplusplus) || defined(CINTERFACE)
/* C calls, as the platform's COM headers spell them. */
#define ITRV7AudioLevelMeter_QueryInterface(This, riid, ppv) (This)->lpVtbl->QueryInterface(This, riid, ppv)
#define ITRV7AudioLevelMeter_AddRef(This) (This)->lpVtbl->AddRef(This)
#define ITRV7AudioLevelMeter_Release(This) (This)->lpVtbl->Release(This)
#define ITRV7AudioLevelMeter_GetParams(This, params) (This)->lpVtbl->GetParams(This, params)
#define ITRV7AudioLevelMeter_SetParams(This, param1, param2) (This)->lpVtbl->SetParams(This, param1, param2)
#define ITRV7AudioLevelMeter_GetLevels(This, tStart, tDuration, ptEnd, pFormat, pLevels) \
    (This)->lpVtbl->GetLevels(This, tStart, tDuration, ptEnd, pFormat, pLevels)

#define ITRV7FilterAbout_QueryInterface(This, riid, ppv) (This)->lpVtbl->QueryInterface(This, riid, ppv)
#define ITRV7FilterAbout_AddRef(This) (This)->lpVtbl->AddRef(This)
#define ITRV7FilterAbout_Release(This) (This)->lpVtbl->Release(This)
#define ITRV7FilterAbout_GetCompanyInfo(This, company, vendor, webAddress) \
    (This)->lpVtbl->GetCompanyInfo(This, company, vendor, webAddress)
#define ITRV7FilterAbout_GetVersionInfo(This, major, minor, build, revision, comments) \
    (This)->lpVtbl->GetVersionInfo(This, major, minor, build, revision, comments)
#define ITRV7FilterAbout_GetVersionItem(This, index, name, value) \
    (This)->lpVtbl->GetVersionItem(This, index, name, value)

#define ITRV7XMLSettings_QueryInterface(This, riid, ppv) (This)->lpVtbl->QueryInterface(This, riid, ppv)
#define ITRV7XMLSettings_AddRef(This) (This)->lpVtbl->AddRef(This)
#define ITRV7XMLSettings_Release(This) (This)->lpVtbl->Release(This)
#define ITRV7XMLSettings_SetXMLSettings(This, text) (This)->lpVtbl->SetXMLSettings(This, text)
#define ITRV7XMLSettings_GetXMLSettings(This, text, name) (This)->lpVtbl->GetXMLSettings(This, text, name)

#define ITRV7AudioLevelStatistics_QueryInterface(This, riid, ppv) (This)->lpVtbl->QueryInterface(This, riid, ppv)
#define ITRV7AudioLevelStatistics_AddRef(This) (This)->lpVtbl->AddRef(This)
#define ITRV7AudioLevelStatistics_Release(This) (This)->lpVtbl->Release(This)
#define ITRV7AudioLevelStatistics_GetStatistics(This, tStart, tDuration, cChannels, pChannels, pcFrames, ptEnd, pFormat, pcbFormat) \
    (This)->lpVtbl->GetStatistics(This, tStart, tDuration, cChannels, pChannels, pcFrames, ptEnd, pFormat, pcbFormat)
#endif

#if defined(__cplusplus) && defined(__CRT_UUID_DECL)
__CRT_UUID_DECL(ITRV7AudioLevelMeter, 0xd8e9ccc0, 0x112a, 0x4313, 0x8e, 0x94, 0x33, 0x1d, 0x2a, 0x30, 0x0c, 0x93)
__CRT_UUID_DECL(ITRV7FilterAbout, 0x4f8f4e9b, 0xc703, 0x44ca, 0x88, 0x1f, 0xaf, 0xbd, 0x25, 0x3d, 0x07, 0x7a)
__CRT_UUID_DECL(ITRV7XMLSettings, 0x34bb5c21, 0xa134, 0x4df0, 0x9f, 0x93, 0xe5, 0x55, 0xd6, 0xd4, 0xb7, 0xb0)
__CRT_UUID_DECL(ITRV7AudioLevelStatistics, 0x7e9cd1c1, 0xe12a, 0x453a, 0xa1, 0x71, 0xfb, 0x18, 0x92, 0x9c, 0x76, 0x8a)
#endif

#endif /* TRV7_AUDIO_LEVEL_METER_H */
