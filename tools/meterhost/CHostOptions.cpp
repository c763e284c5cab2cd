#include "meterhost/CHostOptions.h"

#include "common/CArgReader.h"

const wchar_t *CHostOptions::Usage()
{
    return L"usage: meterhost FILE.wav [--module PATH] [--fast] [--null-renderer] [--csv FILE]\n"
           L"  --module PATH    load the filter from this .ax file, without registration\n"
           L"  --fast           run as fast as possible, without a clock (no sound)\n"
           L"  --null-renderer  play into the Null Renderer even when audio output works\n"
           L"  --csv FILE       write one row per level query (time, end, levels, dBFS)";
}

bool CHostOptions::Parse(int argc, wchar_t **argv, std::wstring &error)
{
    CArgReader args(argc, argv);
    std::wstring arg;
    while (args.Next(arg)) {
        if (arg == L"--fast") {
            fast = true;
        } else if (arg == L"--null-renderer") {
            nullRenderer = true;
        } else if (arg == L"--module" || arg == L"--csv") {
            std::wstring &target = arg == L"--module" ? module : csv;
            if (!args.Value(target) || target.empty()) {
                error = arg + L" needs a file name";
                return false;
            }
        } else if (arg.rfind(L"--", 0) == 0) {
            error = L"unknown option " + arg;
            return false;
        } else if (file.empty()) {
            file = arg;
        } else {
            error = L"more than one input file: " + arg;
            return false;
        }
    }
    if (file.empty()) {
        error = L"no input file given";
        return false;
    }
    return true;
}
