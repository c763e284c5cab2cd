/* Calls on the real filter through the public header's C declarations: the
 * C vtables and the COBJMACROS call macros. Each takes the filter's
 * IUnknown, queries the interface by its IID_ constant and releases it. */
#ifndef HEADER_ON_FILTER_C_H
#define HEADER_ON_FILTER_C_H

#include <windows.h>
#include <unknwn.h>

#ifdef __cplusplus
extern "C" {
#endif

/* SetParams(param1, param2), then GetParams into params. */
HRESULT CMeterSetAndGetParams(IUnknown *filter, LONG param1, LONG param2, LONG *params);
/* GetLevels of [1, 1 + duration) into end, format and levels. */
HRESULT CMeterGetLevels(IUnknown *filter, LONGLONG duration, LONGLONG *end, WAVEFORMATEX *format,
                        LONG *levels);
/* GetVersionInfo into version[0..3], comments freed. */
HRESULT CAboutGetVersion(IUnknown *filter, DWORD *version);
/* GetXMLSettings(text, name). */
HRESULT CXmlGetSettings(IUnknown *filter, BSTR *text, LPCWSTR name);
/* GetStatistics of [1, 1 + duration) for two channels. */
HRESULT CStatisticsGet(IUnknown *filter, LONGLONG duration, ULONGLONG *frames, LONGLONG *end);
/* GetLoudnessSpan into start and end. */
HRESULT CLoudnessSpan(IUnknown *filter, LONGLONG *start, LONGLONG *end);

#ifdef __cplusplus
}
#endif

#endif
