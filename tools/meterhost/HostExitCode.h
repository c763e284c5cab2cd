#pragma once

#include <string>

// What meterhost's exit status tells a script.
enum class HostExitCode : int
{
    Ok = 0,
    Usage = 1,
    FileUnreadable = 2,
    NotAudio = 3,
    ModuleFailed = 4,
    GraphFailed = 5,
    CsvFailed = 6,
};

struct HostFailure
{
    HostExitCode code = HostExitCode::Ok;
    std::wstring message;
};
