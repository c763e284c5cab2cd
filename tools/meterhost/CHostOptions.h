#pragma once

#include <string>

// meterhost's command line. Options and the file may come in any order;
// an option's value follows it as the next argument or after "=" in the
// same one (--csv=FILE); "--" ends the options. --help, and after it
// --version, win over anything else before "--", wrong or not.
class CHostOptions
{
public:
    enum class Action
    {
        Run,
        Help,
        Version,
    };

    // False with error set for a command line that cannot run.
    bool Parse(int argc, wchar_t **argv, std::wstring &error);
    static const wchar_t *Usage();
    // A target loudness: a number in LUFS from -70 to 0.
    static bool ParseTarget(const std::wstring &text, double &lufs);
    static std::wstring VersionText();
    // The output file name that stands for standard output.
    static bool IsStandardOutput(const std::wstring &path) { return path == L"-"; }
    // The CSV or the JSON takes standard output, so the summary goes to
    // standard error.
    bool ResultsOnStandardOutput() const { return IsStandardOutput(csv) || IsStandardOutput(json); }

    Action action = Action::Run;
    std::wstring file;
    std::wstring module; // empty: create the registered filter
    std::wstring csv;    // empty: no CSV; "-": standard output
    std::wstring json;   // empty: no JSON summary; "-": standard output
    bool fast = false;
    bool nullRenderer = false;
    bool quiet = false;
    bool loudness = false;  // the whole stream's loudness after the summary
    double target = -23.0;  // LUFS, the mark of the live display and the plot
    std::wstring plot;      // empty: no SVG plot

private:
    bool TakeValue(const std::wstring &name, const std::wstring *inlineValue, class CArgReader &args,
                   std::wstring &error);
};
