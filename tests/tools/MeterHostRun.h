// Runs meterhost as a user does and reads what it printed and wrote: the
// summary's figures and the CSV's rows.
#pragma once

#include "CProcessRunner.h"

#include <cstdint>
#include <string>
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
