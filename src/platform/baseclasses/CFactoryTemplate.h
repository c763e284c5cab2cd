// The module's factory table: one record per COM class the module can
// create. The module defines g_Templates and g_cTemplates; the server code
// and the page loader walk them.
#pragma once

#include "platform/baseclasses/CUnknown.h"

#include <strmif.h>

// Filter setup data, as the registration code hands it to the filter mapper.
typedef REGPINTYPES AMOVIESETUP_MEDIATYPE;
typedef REGFILTERPINS AMOVIESETUP_PIN;

struct AMOVIESETUP_FILTER
{
    const CLSID *clsID;
    const WCHAR *strName;
    DWORD dwMerit;
    UINT nPins;
    const AMOVIESETUP_PIN *lpPin;
};

typedef CUnknown *(CALLBACK *LPFNNewCOMObject)(LPUNKNOWN outer, HRESULT *phr);
typedef void(CALLBACK *LPFNInitRoutine)(BOOL loading, const CLSID *clsid);

class CFactoryTemplate
{
public:
    const WCHAR *m_Name;
    const CLSID *m_ClsID;
    LPFNNewCOMObject m_lpfnNew;
    LPFNInitRoutine m_lpfnInit;
    const AMOVIESETUP_FILTER *m_pAMovieSetup_Filter;

    BOOL IsClassID(REFCLSID clsid) const noexcept { return m_ClsID && IsEqualCLSID(*m_ClsID, clsid); }
    CUnknown *CreateInstance(LPUNKNOWN outer, HRESULT *phr) const { return m_lpfnNew(outer, phr); }
};

extern CFactoryTemplate g_Templates[];
extern int g_cTemplates;
