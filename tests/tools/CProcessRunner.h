#pragma once

#include <windows.h>

#include <string>

// Runs a program of the build directory to its end, with its standard output
// and standard error caught in files, as a user's shell would see them.
class CProcessRunner
{
public:
    struct Result
    {
        DWORD exitCode = 0;
        std::string out;
        std::string err;
    };

    // commandLine is the whole command line, program name first.
    static Result Run(const std::wstring &commandLine, DWORD timeoutMs = 120000);
};
