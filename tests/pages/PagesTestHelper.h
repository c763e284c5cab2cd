// A helper DLL that the dependent page library imports at load time; it is
// built outside bin, so that only a copy next to that library can satisfy
// the import.
#pragma once

#include <windows.h>

#ifdef PAGES_TEST_HELPER_BUILD
#define PAGES_TEST_HELPER_API extern "C" __declspec(dllexport)
#else
#define PAGES_TEST_HELPER_API extern "C" __declspec(dllimport)
#endif

inline constexpr LONG kPagesTestHelperAnswer = 0x7e57;

PAGES_TEST_HELPER_API LONG PagesTestHelperAnswer();
