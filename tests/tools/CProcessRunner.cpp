#include "CProcessRunner.h"

#include "common/TextOutput.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

namespace {

constexpr DWORD kTerminateWaitMs = 30000;

std::wstring TempFile(const wchar_t *prefix)
{
    wchar_t dir[MAX_PATH], path[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    GetTempFileNameW(dir, prefix, 0, path);
    return path;
}

HANDLE InheritableWriter(const std::wstring &path)
{
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string ReadAndDelete(const std::wstring &path)
{
    std::string text;
    {
        std::ifstream in(path.c_str(), std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    DeleteFileW(path.c_str());
    return text;
}

} // namespace

CProcessRunner::Result CProcessRunner::Run(const std::wstring &commandLine, DWORD timeoutMs)
{
    const std::wstring outPath = TempFile(L"out"), errPath = TempFile(L"err");
    const HANDLE out = InheritableWriter(outPath), err = InheritableWriter(errPath);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
    line.push_back(L'\0');
    Result result;
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        if (WaitForSingleObject(process.hProcess, timeoutMs) != WAIT_OBJECT_0) {
            TerminateProcess(process.hProcess, 999);
            // A process that will not even die must not hang the test.
            if (WaitForSingleObject(process.hProcess, kTerminateWaitMs) != WAIT_OBJECT_0)
                ADD_FAILURE() << "does not end after termination: " << ToUtf8(commandLine);
            ADD_FAILURE() << "timed out: " << ToUtf8(commandLine);
        }
        GetExitCodeProcess(process.hProcess, &result.exitCode);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    } else {
        ADD_FAILURE() << "cannot start: " << ToUtf8(commandLine);
        result.exitCode = 998;
    }
    CloseHandle(out);
    CloseHandle(err);
    result.out = ReadAndDelete(outPath);
    result.err = ReadAndDelete(errPath);
    return result;
}
