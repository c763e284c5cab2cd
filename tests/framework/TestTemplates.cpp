// The factory table that the base classes and the page loader walk: the
// test filter alone.
#include <initguid.h>

#include "CPlainTestFilter.h"
#include "platform/baseclasses/CFactoryTemplate.h"

namespace {

CUnknown *CALLBACK CreatePlainTestFilter(LPUNKNOWN outer, HRESULT *phr)
{
    auto *filter = new (std::nothrow) CPlainTestFilter(outer, phr);
    if (!filter && phr)
        *phr = E_OUTOFMEMORY;
    return filter;
}

} // namespace

CFactoryTemplate g_Templates[] = {
    {L"Plain test filter", &CLSID_PlainTestFilter, CreatePlainTestFilter, nullptr, nullptr},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
