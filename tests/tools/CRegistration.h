#pragma once

#include <string>

// A module registered with a regsvr32 for the length of a test, and
// unregistered with the same one however the test ends.
class CRegistration
{
public:
    // regsvr32 is the program's full path; by default the one of this
    // process's architecture, in the system directory.
    explicit CRegistration(const std::wstring &module, const std::wstring &regsvr32 = SystemRegsvr32());
    ~CRegistration();
    CRegistration(const CRegistration &) = delete;
    CRegistration &operator=(const CRegistration &) = delete;

    bool Registered() const { return m_registered; }

    // System32's regsvr32: the 64-bit one in a 64-bit process, the 32-bit one
    // on 32-bit Windows.
    static std::wstring SystemRegsvr32();
    // SysWOW64's: the 32-bit regsvr32 of 64-bit Windows; empty elsewhere.
    static std::wstring Wow64Regsvr32();

private:
    std::wstring m_module;
    std::wstring m_regsvr32;
    bool m_registered = false;
};
