// A test DLL: reports what GetModulePathParts sees from inside a module
// that the test program loads.
#include <cwchar>

#include "support/ModulePath.h"

namespace {

void Put(const std::wstring &text, wchar_t *out, size_t cch)
{
    std::wcsncpy(out, text.c_str(), cch - 1);
    out[cch - 1] = L'\0';
}

} // namespace

extern "C" __declspec(dllexport) HRESULT ProbeModulePathParts(wchar_t *directory, wchar_t *baseName,
                                                              wchar_t *extension, size_t cch)
{
    std::wstring d = L"stale", b = L"stale", e = L"stale";
    const HRESULT hr = GetModulePathParts(d, b, e);
    Put(d, directory, cch);
    Put(b, baseName, cch);
    Put(e, extension, cch);
    return hr;
}

extern "C" __declspec(dllexport) HRESULT ProbeModulePathParts2(wchar_t *directory, wchar_t *baseName,
                                                               size_t cch)
{
    std::wstring d = L"stale", b = L"stale";
    const HRESULT hr = GetModulePathParts(d, b);
    Put(d, directory, cch);
    Put(b, baseName, cch);
    return hr;
}
