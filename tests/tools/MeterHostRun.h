// Runs meterhost as a user does and reads what it printed and wrote: the
// summary's figures and the CSV's rows.
#pragma once

#include "CProcessRunner.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct SummaryChannel
{
    double mean = 0, rms = 0, peak = 0; // dBFS; -inf for silence
    unsigned long long clipped = 0;
};

struct Summary
{
    bool found = false;
    unsigned long long frames = 0;
    std::vector<SummaryChannel> channels;
};

struct CsvRow
{
    double start = 0, end = 0;
    std::vector<SummaryChannel> channels;
};

// The summary lines of meterhost's output.
Summary ParseSummary(const std::string &out);
// Rows under the header; false when the header does not name `channels`
// channels or a row does not fit it.
bool ParseCsv(const std::string &text, size_t channels, std::vector<CsvRow> &rows, std::string &problem);
std::string ReadWholeFile(const wchar_t *path);

// One JSON value, as a strict reader takes it.
struct JsonValue
{
    enum class Type { Null, Boolean, Number, String, Array, Object };
    Type type = Type::Null;
    bool boolean = false;
    std::string text; // a number as written, or a string unescaped (UTF-8)
    std::vector<JsonValue> items;
    std::vector<std::pair<std::string, JsonValue>> members;

    // The member of that name; a null value when there is none.
    const JsonValue &operator[](const std::string &name) const;
    double Number() const;
};

// False unless text is exactly one JSON value (RFC 8259), whitespace around it aside.
bool ParseJson(const std::string &text, JsonValue &value);
