#include "common/TextOutput.h"

#include <cwchar>

std::string ToUtf8(const std::wstring &text)
{
    if (text.empty())
        return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return {};
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                        nullptr, nullptr);
    return out;
}

namespace {

// DirectShow's own codes are described by quartz.dll, when the process has it.
std::wstring DirectShowText(HRESULT hr)
{
    const HMODULE quartz = GetModuleHandleW(L"quartz.dll");
    using GetText = DWORD(WINAPI *)(HRESULT, wchar_t *, DWORD);
    const auto getText = quartz ? reinterpret_cast<GetText>(reinterpret_cast<void *>(
                                      GetProcAddress(quartz, "AMGetErrorTextW")))
                                : nullptr;
    wchar_t text[256] = {};
    if (!getText || getText(hr, text, 256) == 0)
        return {};
    return text;
}

} // namespace

std::wstring ErrorText(HRESULT hr)
{
    wchar_t *buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
    std::wstring text;
    if (length > 0 && buffer)
        text.assign(buffer, length);
    if (buffer)
        LocalFree(buffer);
    if (text.empty())
        text = DirectShowText(hr);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' ||
                             text.back() == L'.'))
        text.pop_back();
    wchar_t code[16];
    std::swprintf(code, 16, L"0x%08lX", static_cast<unsigned long>(hr));
    return text.empty() ? std::wstring(code) : text + L" (" + code + L")";
}

void PrintError(const std::wstring &text)
{
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    const std::wstring line = text + L"\n";
    DWORD mode = 0, written = 0;
    if (err != nullptr && err != INVALID_HANDLE_VALUE && GetConsoleMode(err, &mode)) {
        WriteConsoleW(err, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
        return;
    }
    const std::string bytes = ToUtf8(line);
    if (err != nullptr && err != INVALID_HANDLE_VALUE)
        WriteFile(err, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}
