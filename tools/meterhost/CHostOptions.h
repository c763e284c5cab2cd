#pragma once

#include <string>

// meterhost FILE.wav [--module PATH] [--fast] [--null-renderer] [--csv FILE]
class CHostOptions
{
public:
    bool Parse(int argc, wchar_t **argv, std::wstring &error);
    static const wchar_t *Usage();

    std::wstring file;
    std::wstring module; // empty: create the registered filter
    std::wstring csv;    // empty: no CSV
    bool fast = false;
    bool nullRenderer = false;
};
