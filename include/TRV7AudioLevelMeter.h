/*
 * TRV7AudioLevelMeter.h - what a host application needs to use the
 * TRV7AudioLevelMeter DirectShow filter (TRV7AudioLevelMeter.ax).
 *
 * Usable from C and C++. In exactly one C translation unit of a host, include
 * <initguid.h> before this header to define the identifiers; C++ code can
 * also use __uuidof() on the interfaces.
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


/*
 * ITRV7AudioLevelMeter - levels of the audio that passed through the filter.
 *
 * GetParams(params): params points to two LONGs that receive parameter 1
 *     and parameter 2. S_OK, or E_POINTER for a null pointer.
 * SetParams(param1, param2): stores both values unchecked; they are written
 *     to the profile file when the filter is destroyed. Always S_OK.
 * GetLevels(tStart, tDuration, ptEnd, pFormat, pLevels): the mean absolute
 *     sample value of every channel over the stream-time window
 *     [tStart, tStart + tDuration) (100-ns units).
 *     The window must begin strictly inside the kept history and end before
 *     its end time. pFormat receives the 18-byte wave format of the input
 *     connection; pLevels must have room for one LONG per channel of that
 *     format (nChannels; a host that does not know it yet should pass room
 *     for 65535 or first query with a scratch array).
 *     Returns S_OK in every case but a null output pointer (E_POINTER).
 *     No data: *ptEnd is 0 and pFormat and pLevels are left untouched;
 *     otherwise *ptEnd is the history's end time. 8-bit audio is reported
 *     on the 16-bit scale (full scale 32768), 16-bit on its own scale,
 *     24- and 32-bit on theirs.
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
 * Strings are new BSTRs owned by the caller (SysFreeString).
 *
 * GetCompanyInfo(company, vendor, webAddress): any may be null.
 * GetVersionInfo(major, minor, build, revision, comments): the file version
 *     and the version block's comments text; any may be null.
 * GetVersionItem(index, name, value): the index-th item of the module's
 *     version block; VFW_S_NO_MORE_ITEMS past the last one. Loop while S_OK.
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

#if defined(__cplusplus) && defined(__CRT_UUID_DECL)
__CRT_UUID_DECL(ITRV7AudioLevelMeter, 0xd8e9ccc0, 0x112a, 0x4313, 0x8e, 0x94, 0x33, 0x1d, 0x2a, 0x30, 0x0c, 0x93)
__CRT_UUID_DECL(ITRV7FilterAbout, 0x4f8f4e9b, 0xc703, 0x44ca, 0x88, 0x1f, 0xaf, 0xbd, 0x25, 0x3d, 0x07, 0x7a)
__CRT_UUID_DECL(ITRV7XMLSettings, 0x34bb5c21, 0xa134, 0x4df0, 0x9f, 0x93, 0xe5, 0x55, 0xd6, 0xd4, 0xb7, 0xb0)
#endif

#endif /* TRV7_AUDIO_LEVEL_METER_H */
