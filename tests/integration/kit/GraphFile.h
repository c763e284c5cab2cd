// A wave file a graph test plays: its name (the file's and the case's), its
// format and its length in frames.
#pragma once

#include "TestFormat.h"
#include "WaveFileWriter.h"

#include <windows.h>

#include <string>
#include <vector>

struct GraphFile
{
    const char *name;
    TestFormat format;
    DWORD frames;

    // Writes the data as NAME.wav in the working directory; its full path.
    std::wstring Write(const std::vector<BYTE> &data) const
    {
        return WriteTestFile(std::wstring(name, name + std::char_traits<char>::length(name)) + L".wav",
                             WaveFileBytes(format, data));
    }
};
