/*
 * Copies the command line into strings, hands them out in order, and turns option values into
 * numbers. The parsers accept a text only as a whole and store a result only on success, so a
 * caller's variable keeps its old value after a failure. The list parser passes its items one by
 * one to the integer parser.
 */
#include "common/CArgReader.h"

#include <cerrno>
#include <cmath>
#include <cwchar>

CArgReader::CArgReader(int argc, wchar_t **argv)
{
    // Starts at 1 because argv[0] is the program's own name.
    for (int i = 1; i < argc; ++i)
        m_args.emplace_back(argv[i]);
}

bool CArgReader::Next(std::wstring &arg)
{
    if (m_next >= m_args.size())
        return false;
    arg = m_args[m_next++];
    return true;
}

bool CArgReader::Value(std::wstring &value)
{
    // The next argument is taken whatever it looks like: after "--rate", a following "--bits"
    // becomes the value.
    return Next(value);
}

bool ParseInteger(const std::wstring &text, long long min, long long max, long long &value)
{
    if (text.empty())
        return false;
    wchar_t *end = nullptr;
    // wcstoll signals overflow through errno but does not clear it, so an old error would make a
    // good number fail.
    errno = 0;
    const long long parsed = std::wcstoll(text.c_str(), &end, 10);
    if (errno != 0 || end != text.c_str() + text.size() || parsed < min || parsed > max)
        return false;
    value = parsed;
    return true;
}

bool ParseNumber(const std::wstring &text, double min, double max, double &value)
{
    if (text.empty())
        return false;
    wchar_t *end = nullptr;
    errno = 0;
    const double parsed = std::wcstod(text.c_str(), &end);
    // wcstod also accepts "inf" and "nan"; the finite test is needed because a NaN would pass both
    // range comparisons.
    if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(parsed) ||
        parsed < min || parsed > max)
        return false;
    value = parsed;
    return true;
}

bool ParseIntegerList(const std::wstring &text, long long min, long long max,
                      std::vector<long long> &values)
{
    std::vector<long long> parsed;
    size_t begin = 0;
    for (;;) {
        // An empty item, as in "1,,2" or "1,", reaches ParseInteger as an empty text and fails the
        // whole list.
        const size_t comma = text.find(L',', begin);
        const std::wstring item = text.substr(begin, comma == std::wstring::npos ? std::wstring::npos
                                                                                 : comma - begin);
        long long number = 0;
        if (!ParseInteger(item, min, max, number))
            return false;
        parsed.push_back(number);
        if (comma == std::wstring::npos)
            break;
        begin = comma + 1;
    }
    values = std::move(parsed);
    return true;
}
