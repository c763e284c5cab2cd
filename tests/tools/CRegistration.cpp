#include "CRegistration.h"

#include "CProcessRunner.h"

#include <windows.h>

namespace {

std::wstring InFolder(UINT (WINAPI *folder)(LPWSTR, UINT))
{
    wchar_t path[MAX_PATH] = {};
    const UINT length = folder(path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return {};
    return std::wstring(path, length) + L"\\regsvr32.exe";
}

} // namespace

CRegistration::CRegistration(const std::wstring &module, const std::wstring &regsvr32)
    : m_module(module), m_regsvr32(regsvr32)
{
    m_registered = !m_regsvr32.empty() &&
                   CProcessRunner::Run(L"\"" + m_regsvr32 + L"\" /s \"" + m_module + L"\"").exitCode == 0;
}

CRegistration::~CRegistration()
{
    if (!m_regsvr32.empty())
        CProcessRunner::Run(L"\"" + m_regsvr32 + L"\" /s /u \"" + m_module + L"\"");
}

std::wstring CRegistration::SystemRegsvr32() { return InFolder(GetSystemDirectoryW); }

std::wstring CRegistration::Wow64Regsvr32() { return InFolder(GetSystemWow64DirectoryW); }
