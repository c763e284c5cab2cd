// Catches this process's OutputDebugString lines: the call raises a
// debug-print exception before it tells a debugger or Wine's debug channel,
// and a vectored handler that continues execution takes the line and ends
// the exception there. One catcher at a time.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

class CDebugPrintCatcher
{
public:
    CDebugPrintCatcher() noexcept;
    ~CDebugPrintCatcher();
    CDebugPrintCatcher(const CDebugPrintCatcher &) = delete;
    CDebugPrintCatcher &operator=(const CDebugPrintCatcher &) = delete;

    bool Installed() const noexcept { return m_handler != nullptr; }
    // The lines caught since the last call that begin with `prefix` (Wine or
    // the runtime may print lines of their own); forgets every line.
    std::vector<std::wstring> Take(const std::wstring &prefix);

private:
    PVOID m_handler;
};
