#include "CDebugPrintCatcher.h"

#include <mutex>

namespace {

std::mutex g_linesLock;
std::vector<std::wstring> g_lines;

LONG CALLBACK CatchDebugPrint(EXCEPTION_POINTERS *info)
{
    const EXCEPTION_RECORD *record = info->ExceptionRecord;
    if (record->NumberParameters < 2 || record->ExceptionInformation[1] == 0)
        return EXCEPTION_CONTINUE_SEARCH;
    // The counts include the terminating zero.
    const size_t chars = record->ExceptionInformation[0] > 0 ? record->ExceptionInformation[0] - 1 : 0;
    std::wstring line;
    if (record->ExceptionCode == DBG_PRINTEXCEPTION_WIDE_C) {
        line.assign(reinterpret_cast<const wchar_t *>(record->ExceptionInformation[1]), chars);
    } else if (record->ExceptionCode == DBG_PRINTEXCEPTION_C) {
        const char *text = reinterpret_cast<const char *>(record->ExceptionInformation[1]);
        line.assign(text, text + chars);
    } else {
        return EXCEPTION_CONTINUE_SEARCH;
    }
    try {
        std::lock_guard<std::mutex> lock(g_linesLock);
        g_lines.push_back(line);
    } catch (...) {
    }
    return EXCEPTION_CONTINUE_EXECUTION;
}

} // namespace

CDebugPrintCatcher::CDebugPrintCatcher() noexcept : m_handler(AddVectoredExceptionHandler(1, CatchDebugPrint))
{
}

CDebugPrintCatcher::~CDebugPrintCatcher()
{
    if (m_handler)
        RemoveVectoredExceptionHandler(m_handler);
    std::lock_guard<std::mutex> lock(g_linesLock);
    g_lines.clear();
}

std::vector<std::wstring> CDebugPrintCatcher::Take(const std::wstring &prefix)
{
    std::lock_guard<std::mutex> lock(g_linesLock);
    std::vector<std::wstring> ours;
    for (const std::wstring &line : g_lines) {
        if (line.rfind(prefix, 0) == 0)
            ours.push_back(line);
    }
    g_lines.clear();
    return ours;
}
