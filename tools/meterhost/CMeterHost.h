#pragma once

#include "meterhost/CHostOptions.h"
#include "meterhost/HostExitCode.h"

#include <windows.h>

class CAudioGraph;
class CCsvWriter;
class CLevelReader;
class CLevelStats;
class CMeterDisplay;

// The whole run: load the meter, build and play the graph, poll and show
// the levels, write the CSV, print the summary.
class CMeterHost
{
public:
    explicit CMeterHost(CHostOptions options);

    // Prints its own messages; the result is the process's exit status.
    HostExitCode Run();

private:
    HostFailure Play();
    HostFailure Poll(CAudioGraph &graph, CLevelReader &reader, CLevelStats &stats,
                     CMeterDisplay &display, CCsvWriter &csv, double fullScale);
    HostFailure ReadOnce(CAudioGraph &graph, CLevelReader &reader, CLevelStats &stats,
                         CMeterDisplay &display, CCsvWriter &csv, double fullScale);
    void PrintSummary(const CLevelStats &stats, CMeterDisplay &display, double fullScale) const;

    CHostOptions m_options;
    LONGLONG m_lastEnd = 0;
};
