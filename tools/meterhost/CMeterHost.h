#pragma once

#include "common/CFileHandle.h"
#include "meterhost/CHostOptions.h"
#include "meterhost/CLoudnessSummary.h"
#include "meterhost/CLevelTotals.h"
#include "meterhost/HostExitCode.h"
#include "meterhost/LevelReading.h"
#include "meterhost/WavInspection.h"

#include <windows.h>

#include <deque>
#include <memory>
#include <string>

class CAudioGraph;
class CFileHandle;
class CCsvWriter;
class CMeterDisplay;
class CReadingQueue;
class CRecentLevels;

// The whole run: check the file, load the meter, build and play the graph,
// take every reading the tap queues, show them, write the CSV, print the
// summary.
class CMeterHost
{
public:
    explicit CMeterHost(CHostOptions options);
    ~CMeterHost();

    // Prints its own messages; the result is the process's exit status.
    HostExitCode Run();

private:
    struct Session;

    HostFailure Inspect(const std::wstring &file);
    HostFailure Play();
    HostFailure Poll(Session &session);
    HostFailure Drain(Session &session);
    // all: every reading taken so far, the clock aside; force: even if a
    // plain line was printed a moment ago.
    void Show(Session &session, bool all, bool force);
    void PrintSummary(Session &session);
    std::string SummaryJson(const Session &session) const;
    // Ends a run that failed after the JSON file was made: it goes again.
    HostFailure Abandon(HostFailure failure, CFileHandle &json);

    CHostOptions m_options;
    bool m_truncated = false;
    bool m_incomplete = false;
    uint64_t m_fileFrames = 0; // 0: not known
    WavInspection m_wav;
    std::wstring m_shownFile;   // the file as its user knows it
    std::wstring m_commandFile; // the file in commands for its user's shell
    bool m_interrupted = false;
    CLoudnessSummary m_loudness;  // read once the graph has stopped, with --loudness
    CFileHandle m_plotFile;       // made before playback, written at the end, with --plot
};
