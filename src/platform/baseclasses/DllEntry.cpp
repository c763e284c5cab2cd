/*
 * Serves class objects from the g_Templates table to COM and answers whether the module may be
 * unloaded. Loading records the platform and the instance and runs the init routines of the table
 * entries; DllGetClassObject later looks a class up in the same table. Unloading is held off by
 * server locks and by active objects, which are counted separately.
 */
#include "platform/baseclasses/DllEntry.h"

#include "platform/baseclasses/CClassFactory.h"
#include "platform/baseclasses/CFactoryTemplate.h"

#include <new>

HINSTANCE g_hInst = nullptr;
DWORD g_amPlatform = VER_PLATFORM_WIN32_WINDOWS;

namespace {

LONG s_cServerLocks = 0;

DWORD QueryPlatform() noexcept
{
    OSVERSIONINFOA info = {};
    // GetVersionExA fails unless the size is filled in first.
    info.dwOSVersionInfoSize = sizeof(info);
    if (!GetVersionExA(&info))
        return VER_PLATFORM_WIN32_WINDOWS;
    return info.dwPlatformId;
}

void CallInitRoutines(BOOL loading) noexcept
{
    for (int i = 0; i < g_cTemplates; ++i) {
        const CFactoryTemplate &entry = g_Templates[i];
        if (entry.m_lpfnInit)
            entry.m_lpfnInit(loading, entry.m_ClsID);
    }
}

const CFactoryTemplate *FindTemplate(REFCLSID clsid) noexcept
{
    for (int i = 0; i < g_cTemplates; ++i) {
        if (g_Templates[i].IsClassID(clsid))
            return &g_Templates[i];
    }
    return nullptr;
}

} // namespace

// Runs under the loader lock: no COM, registry or file work here.
BOOL WINAPI DllEntryPoint(HINSTANCE hInstance, ULONG ulReason, LPVOID)
{
    switch (ulReason) {
    case DLL_PROCESS_ATTACH:
        DisableThreadLibraryCalls(hInstance);
        g_amPlatform = QueryPlatform();
        g_hInst = hInstance;
        // Runs last, so that the routines find g_hInst and g_amPlatform already set.
        CallInitRoutines(TRUE);
        break;
    case DLL_PROCESS_DETACH:
        CallInitRoutines(FALSE);
        break;
    default:
        break;
    }
    return TRUE;
}

void DllLockServer(BOOL fLock) noexcept
{
    if (fLock) {
        InterlockedIncrement(&s_cServerLocks);
        return;
    }
    // Keeps the count from falling below 0. With the count at 1 and two threads unlocking, both
    // may read 1; one swaps in 0, and the other then sees 0 and leaves the loop.
    LONG current = DllServerLocks();
    while (current > 0) {
        LONG seen = InterlockedCompareExchange(&s_cServerLocks, current - 1, current);
        if (seen == current)
            return;
        current = seen;
    }
}

LONG DllServerLocks() noexcept
{
    // Exchanging 0 for 0 changes nothing and serves as an atomic read.
    return InterlockedCompareExchange(&s_cServerLocks, 0, 0);
}

STDAPI DllGetClassObject(REFCLSID rClsID, REFIID riid, void **pv)
{
    if (!pv)
        return E_POINTER;
    *pv = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IClassFactory))
        return E_NOINTERFACE;
    const CFactoryTemplate *entry = FindTemplate(rClsID);
    if (!entry)
        return CLASS_E_CLASSNOTAVAILABLE;
    auto *factory = new (std::nothrow) CClassFactory(entry);
    if (!factory)
        return E_OUTOFMEMORY;
    // The reference handed to the caller. One pointer serves both accepted interfaces, since
    // IClassFactory derives from IUnknown.
    factory->AddRef();
    *pv = static_cast<IClassFactory *>(factory);
    return S_OK;
}

STDAPI DllCanUnloadNow()
{
    if (DllServerLocks() > 0 || CBaseObject::ObjectsActive() != 0)
        return S_FALSE;
    return S_OK;
}
