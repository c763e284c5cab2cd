#pragma once

#include <string>
#include <vector>

// Walks a program's wide command line, one argument at a time.
class CArgReader
{
public:
    CArgReader(int argc, wchar_t **argv);

    bool Next(std::wstring &arg);
    // The value that follows an option; false when the command line ends.
    bool Value(std::wstring &value);

private:
    std::vector<std::wstring> m_args;
    size_t m_next = 0;
};

// Whole decimal numbers inside [min, max]; nothing else may follow.
bool ParseInteger(const std::wstring &text, long long min, long long max, long long &value);
// Finite decimal numbers inside [min, max].
bool ParseNumber(const std::wstring &text, double min, double max, double &value);
// A comma-separated list of whole numbers inside [min, max], at least one.
bool ParseIntegerList(const std::wstring &text, long long min, long long max,
                      std::vector<long long> &values);
