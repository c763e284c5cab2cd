// The module's exported entry points. The class objects and the unload
// check come from the base classes as they are.
#include "platform/baseclasses/DllEntry.h"
#include "platform/baseclasses/DllSetup.h"

#include <windows.h>

// Runs under the system's loader lock: it does no COM, registry or file work.
extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved)
{
    return DllEntryPoint(module, reason, reserved);
}

STDAPI DllRegisterServer()
{
    return AMovieDllRegisterServer2(TRUE);
}

STDAPI DllUnregisterServer()
{
    return AMovieDllRegisterServer2(FALSE);
}
