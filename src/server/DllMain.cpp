#include <windows.h>

// The module's entry point. It does no COM, registry or file work: it runs
// under the system's loader lock.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    (void)reason;
    return TRUE;
}
