// Class identifiers and exports shared by the server test module and the
// programs that load it.
#pragma once

#include <windows.h>

#include <guiddef.h>

// {82AD5001-46CA-4953-8503-E03E3ACFF0E7}
DEFINE_GUID(CLSID_ServerTestFilter, 0x82ad5001, 0x46ca, 0x4953, 0x85, 0x03, 0xe0, 0x3e, 0x3a, 0xcf, 0xf0, 0xe7);
// {86484139-D40F-42FE-8E66-F846AB7A94A9}
DEFINE_GUID(CLSID_ServerTestPage, 0x86484139, 0xd40f, 0x42fe, 0x8e, 0x66, 0xf8, 0x46, 0xab, 0x7a, 0x94, 0xa9);
// Creation returns null with E_ACCESSDENIED.
DEFINE_GUID(CLSID_ServerTestRefused, 0x308a8895, 0x5137, 0x4a1a, 0x97, 0x6c, 0x7e, 0x74, 0xb5, 0xaa, 0x48, 0x2d);
// Creation returns null and leaves the status S_OK.
DEFINE_GUID(CLSID_ServerTestSilentNull, 0x1728ddd9, 0xe1ec, 0x46fa, 0x94, 0x5a, 0xa6, 0x82, 0xe3, 0xc3, 0xb0, 0xe6);
// Creation returns an object together with E_ABORT.
DEFINE_GUID(CLSID_ServerTestBroken, 0x1d7f2c6e, 0x7afe, 0x4424, 0x80, 0x13, 0xde, 0xa8, 0x11, 0x8f, 0xf2, 0x0c);

constexpr wchar_t kServerTestModule[] = L"baseclasses.server.module.ax";
constexpr wchar_t kServerTestFilterName[] = L"TRV7 Server Test Filter";
constexpr wchar_t kServerTestPageName[] = L"TRV7 Server Test Page";
// The module's string table entry 1, its page title.
constexpr wchar_t kServerTestPageTitle[] = L"Module Page Title";
constexpr DWORD kServerTestMerit = 0x00200000;

// Exported probes into the module's own base-class state.
using ServerTestProbe = LONG_PTR(__cdecl *)();
constexpr char kProbeModuleHandle[] = "ServerTestModuleHandle";
constexpr char kProbePlatform[] = "ServerTestPlatform";
constexpr char kProbeObjectsActive[] = "ServerTestObjectsActive";
constexpr char kProbeObjectsDestroyed[] = "ServerTestObjectsDestroyed";
constexpr char kProbeInitCalls[] = "ServerTestInitCalls";
