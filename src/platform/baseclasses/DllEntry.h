// The server's module-wide state and its entry points: DllEntryPoint (which
// the module's DllMain forwards to), DllGetClassObject and DllCanUnloadNow,
// all working from the module's factory table g_Templates. combaseapi.h
// declares DllGetClassObject and DllCanUnloadNow.
#pragma once

#include <windows.h>

// The module handle and the platform identifier, recorded at process attach.
extern HINSTANCE g_hInst;
extern DWORD g_amPlatform;

BOOL WINAPI DllEntryPoint(HINSTANCE hInstance, ULONG ulReason, LPVOID pv);

// The server lock count that IClassFactory::LockServer changes. It never
// goes below zero, so an unbalanced unlock cannot hide a later lock.
void DllLockServer(BOOL fLock) noexcept;
LONG DllServerLocks() noexcept;
