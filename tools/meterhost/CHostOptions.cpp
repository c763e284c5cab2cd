#include "meterhost/CHostOptions.h"

#include "common/CArgReader.h"

#include <cmath>
#include <cwchar>
#include <cwctype>

#ifndef TRV7_VERSION_TEXT
#define TRV7_VERSION_TEXT L"unknown"
#endif

const wchar_t *CHostOptions::Usage()
{
    return L"usage: meterhost [options] FILE.wav\n"
           L"Plays a PCM or IEEE float WAV file through the TRV7AudioLevelMeter filter and\n"
           L"shows every channel's RMS, peak and clipped samples; every frame is measured once.\n"
           L"  --module PATH    load the filter from this .ax file, without registration\n"
           L"  --fast           run as fast as possible, without a clock (no sound)\n"
           L"  --null-renderer  play into the Null Renderer even when audio output works\n"
           L"  --csv FILE       write one row per reading (start and end in seconds, then\n"
           L"                   per channel mean, RMS and peak in dBFS and clipped samples);\n"
           L"                   FILE - is standard output\n"
           L"  --json FILE      write the summary as JSON (the stream's format, the frames,\n"
           L"                   per channel mean, RMS and peak in dBFS, null for silence, and\n"
           L"                   clipped samples); FILE - is standard output\n"
           L"  --loudness       add the whole stream's loudness (EBU R 128: integrated and\n"
           L"                   range, highest momentary and short-term, in LUFS and LU) and\n"
           L"                   each channel's true peak (dBTP) and sample peak (dBFS) to the\n"
           L"                   summary and the JSON, and the loudness (M, S, I in LUFS, true\n"
           L"                   peak in dBTP) to the live display and the CSV\n"
           L"  --target LUFS    the loudness the display and the plot mark (default -23,\n"
           L"                   from -70 to 0); implies --loudness\n"
           L"  --plot FILE.svg  draw momentary and short-term loudness over time, the\n"
           L"                   integrated loudness, the target and true-peak overs (above\n"
           L"                   -1 dBTP) as an SVG picture; implies --loudness\n"
           L"  --quiet          no live display and no progress lines: only the summary,\n"
           L"                   warnings and errors\n"
           L"  -h, --help       show this help and exit\n"
           L"  --version        show the version and exit\n"
           L"The summary goes to standard output (to standard error when the CSV or the JSON\n"
           L"goes there); the display, warnings and errors go to standard error.\n"
           L"Exit status: 0 done, 1 bad command line, 2 file unreadable, 3 not audio the\n"
           L"meter measures, 4 module or filter unusable, 5 graph failure, 6 CSV, JSON or\n"
           L"plot not writable, 7 no audio in the file, 8 file shorter than its header says\n"
           L"(what it holds was measured), 9 the WAVE Parser delivered less than the file\n"
           L"holds (what came was measured), 130 stopped by Ctrl+C (the summary is still\n"
           L"printed).";
}

std::wstring CHostOptions::VersionText()
{
    return std::wstring(L"meterhost ") + TRV7_VERSION_TEXT + L" (TRV7AudioLevelMeter host)";
}

bool CHostOptions::TakeValue(const std::wstring &name, const std::wstring *inlineValue, CArgReader &args,
                             std::wstring &error)
{
    std::wstring &target = name == L"--module" ? module
                           : name == L"--csv"  ? csv
                           : name == L"--plot" ? plot
                                               : json;
    if (inlineValue)
        target = *inlineValue;
    else if (!args.Value(target) || target.rfind(L"--", 0) == 0)
        target.clear(); // another option, not a name
    if (target.empty()) {
        error = name + L" needs a file name";
        return false;
    }
    return true;
}

bool CHostOptions::ParseTarget(const std::wstring &text, double &lufs)
{
    if (text.empty() || std::iswspace(text[0]))
        return false;
    wchar_t *end = nullptr;
    const double value = std::wcstod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(value) || value < -70.0 || value > 0.0)
        return false;
    lufs = value;
    return true;
}

bool CHostOptions::Parse(int argc, wchar_t **argv, std::wstring &error)
{
    // Help and version win over anything else on the line, even over a
    // mistake in front of them.
    bool version = false;
    for (int i = 1; i < argc && std::wstring(argv[i]) != L"--"; ++i) {
        const std::wstring arg = argv[i];
        if (arg == L"--help" || arg == L"-h") {
            action = Action::Help;
            return true;
        }
        version = version || arg == L"--version";
    }
    if (version) {
        action = Action::Version;
        return true;
    }
    CArgReader args(argc, argv);
    std::wstring arg;
    bool optionsEnded = false;
    while (args.Next(arg)) {
        const bool isOption = !optionsEnded && arg.size() > 1 && arg[0] == L'-';
        if (!isOption) {
            if (!file.empty()) {
                error = L"more than one input file: " + arg;
                return false;
            }
            file = arg;
            continue;
        }
        const size_t equals = arg.find(L'=');
        const std::wstring name = arg.substr(0, equals);
        const std::wstring value = equals == std::wstring::npos ? std::wstring() : arg.substr(equals + 1);
        const std::wstring *inlineValue = equals == std::wstring::npos ? nullptr : &value;
        if (name == L"--module" || name == L"--csv" || name == L"--json" || name == L"--plot") {
            if (!TakeValue(name, inlineValue, args, error))
                return false;
            // The plot is of loudness.
            loudness = loudness || name == L"--plot";
            continue;
        }
        if (name == L"--target") {
            std::wstring text;
            if (inlineValue)
                text = *inlineValue;
            else if (!args.Value(text) || text.rfind(L"--", 0) == 0)
                text.clear();
            if (!ParseTarget(text, target)) {
                error = L"--target needs a loudness in LUFS from -70 to 0, such as -23 or -16" +
                        (text.empty() ? std::wstring() : L", not '" + text + L"'");
                return false;
            }
            loudness = true;
            continue;
        }
        if (inlineValue) {
            error = L"option " + name + L" takes no value";
            return false;
        }
        if (arg == L"--") {
            optionsEnded = true;
        } else if (arg == L"--fast") {
            fast = true;
        } else if (arg == L"--null-renderer") {
            nullRenderer = true;
        } else if (arg == L"--quiet") {
            quiet = true;
        } else if (arg == L"--loudness") {
            loudness = true;
        } else {
            error = L"unknown option " + arg;
            return false;
        }
    }
    if (file.empty()) {
        error = L"no input file given";
        return false;
    }
    if (IsStandardOutput(csv) && IsStandardOutput(json)) {
        error = L"--csv - and --json - cannot both go to standard output; give one of them a file";
        return false;
    }
    return true;
}
