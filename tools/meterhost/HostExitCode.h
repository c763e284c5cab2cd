#pragma once

#include <string>

// What meterhost's exit status tells a script.
enum class HostExitCode : int
{
    Ok = 0,
    Usage = 1,
    FileUnreadable = 2,
    NotAudio = 3,        // not a WAV file, compressed audio, or a format the meter cannot measure
    ModuleFailed = 4,
    GraphFailed = 5,
    OutputFailed = 6,    // the CSV or the JSON cannot be written
    NoAudio = 7,         // no data chunk, or not one frame in it
    Truncated = 8,       // the file holds less than its header says; what it holds was measured
    Incomplete = 9,      // the graph delivered less audio than the file holds; what came was measured
    Interrupted = 130,   // Ctrl+C; the summary was printed
};

struct HostFailure
{
    HostExitCode code = HostExitCode::Ok;
    std::wstring message;
};
