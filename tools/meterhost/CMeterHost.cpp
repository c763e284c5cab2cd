#include "meterhost/CMeterHost.h"

#include "TRV7AudioLevelMeter.h"
#include "common/AbsolutePath.h"
#include "common/CFileHandle.h"
#include "common/TextOutput.h"
#include "meterhost/CAudioGraph.h"
#include "meterhost/CCsvWriter.h"
#include "meterhost/CFilterLoader.h"
#include "meterhost/CLevelReader.h"
#include "meterhost/CLevelStats.h"
#include "meterhost/CMeterDisplay.h"
#include "meterhost/LevelScale.h"
#include "platform/win32/CComApartment.h"

#include <atomic>
#include <utility>

using Microsoft::WRL::ComPtr;

namespace {

constexpr DWORD kPollIntervalMs = 50;

std::atomic<bool> g_interrupted{false};

BOOL WINAPI OnConsoleControl(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;
    g_interrupted = true;
    return TRUE;
}

bool Failed(const HostFailure &failure)
{
    return failure.code != HostExitCode::Ok;
}

std::wstring FormatText(const WAVEFORMATEX &format)
{
    return std::to_wstring(format.nSamplesPerSec) + L" Hz, " + std::to_wstring(format.wBitsPerSample) +
           L"-bit, " + std::to_wstring(format.nChannels) + (format.nChannels == 1 ? L" channel" : L" channels");
}

} // namespace

CMeterHost::CMeterHost(CHostOptions options) : m_options(std::move(options)) {}

HostExitCode CMeterHost::Run()
{
    HostFailure failure;
    try {
        failure = Play();
    } catch (const std::bad_alloc &) {
        failure = {HostExitCode::GraphFailed, L"out of memory"};
    }
    if (Failed(failure))
        PrintError(L"meterhost: " + failure.message);
    return failure.code;
}

HostFailure CMeterHost::Play()
{
    const std::wstring file = AbsolutePath(m_options.file);
    {
        // The graph's own message for a missing file is vague; ask first.
        CFileHandle probe;
        if (DWORD error = probe.OpenForRead(file))
            return {HostExitCode::FileUnreadable, L"cannot read " + file + L": " + ErrorText(HRESULT_FROM_WIN32(error))};
    }
    // The multithreaded apartment needs no message loop, and the meter is free
    // threaded; graph events are read by polling.
    const CComApartment com(COINIT_MULTITHREADED);
    if (FAILED(com.Result()))
        return {HostExitCode::GraphFailed, L"cannot initialise COM: " + ErrorText(com.Result())};

    // Declared first, destroyed last: the module outlives every object made from it.
    CFilterLoader loader;
    ComPtr<IBaseFilter> filter;
    HostFailure failure = m_options.module.empty() ? loader.CreateRegistered(filter)
                                                   : loader.CreateFromModule(m_options.module, filter);
    if (Failed(failure))
        return failure;
    ComPtr<ITRV7AudioLevelMeter> meter;
    HRESULT hr = filter.As(&meter);
    if (FAILED(hr))
        return {HostExitCode::ModuleFailed, L"the filter has no ITRV7AudioLevelMeter: " + ErrorText(hr)};

    CAudioGraph graph;
    failure = graph.Build(file, filter.Get(), m_options.fast || m_options.nullRenderer);
    if (Failed(failure))
        return failure;
    CCsvWriter csv;
    if (!m_options.csv.empty())
        if (DWORD error = csv.Open(m_options.csv))
            return {HostExitCode::CsvFailed, L"cannot write " + m_options.csv + L": " + ErrorText(HRESULT_FROM_WIN32(error))};

    failure = graph.Run(m_options.fast);
    if (Failed(failure))
        return failure;
    const double fullScale = FullScale(graph.Format().nChannels, graph.Format().nBlockAlign,
                                       graph.Format().wBitsPerSample);
    CMeterDisplay display;
    display.Line(L"meterhost: " + file + L" (" + FormatText(graph.Format()) + L") into the " +
                 graph.RendererName() + (m_options.fast ? L", as fast as possible" : L", in real time"));
    CLevelReader reader(meter);
    CLevelStats stats;
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    failure = Poll(graph, reader, stats, display, csv, fullScale);
    SetConsoleCtrlHandler(OnConsoleControl, FALSE);
    graph.Stop();
    display.Finish();
    if (!Failed(failure))
        PrintSummary(stats, display, fullScale);
    return failure;
}

HostFailure CMeterHost::Poll(CAudioGraph &graph, CLevelReader &reader, CLevelStats &stats,
                             CMeterDisplay &display, CCsvWriter &csv, double fullScale)
{
    for (;;) {
        HRESULT failure = S_OK;
        const CAudioGraph::State state = graph.Wait(kPollIntervalMs, failure);
        if (state == CAudioGraph::State::Failed)
            return {HostExitCode::GraphFailed, L"playback failed: " + ErrorText(failure)};
        // One more reading after the end: a fast run may finish between two polls.
        HostFailure read = ReadOnce(graph, reader, stats, display, csv, fullScale);
        if (Failed(read) || state == CAudioGraph::State::Complete)
            return read;
        if (g_interrupted) {
            display.Line(L"meterhost: stopped");
            return {};
        }
    }
}

HostFailure CMeterHost::ReadOnce(CAudioGraph &graph, CLevelReader &reader, CLevelStats &stats,
                                 CMeterDisplay &display, CCsvWriter &csv, double fullScale)
{
    const LONGLONG duration = graph.Duration();
    LONGLONG position = graph.Position();
    std::optional<LevelReading> reading;
    const HRESULT hr = reader.Read(position, duration, reading);
    if (FAILED(hr))
        return {HostExitCode::GraphFailed, L"GetLevels failed: " + ErrorText(hr)};
    if (reading) {
        m_lastEnd = reading->end;
        stats.Add(reading->levels);
        if (csv.IsOpen())
            if (DWORD error = csv.Write(*reading, fullScale))
                return {HostExitCode::CsvFailed, L"cannot write " + m_options.csv + L": " +
                                                     ErrorText(HRESULT_FROM_WIN32(error))};
    }
    // Without a clock the graph reports no position; the meter's end time
    // shows how far the audio has come.
    if (m_options.fast || position == 0)
        position = m_lastEnd;
    display.Update(reading ? &*reading : nullptr, position, duration, fullScale);
    return {};
}

void CMeterHost::PrintSummary(const CLevelStats &stats, CMeterDisplay &display, double fullScale) const
{
    display.Line(L"summary: " + std::to_wstring(stats.Readings()) + L" readings");
    for (size_t ch = 0; ch < stats.Channels(); ++ch)
        display.Line(L"  ch " + std::to_wstring(ch + 1) + L": mean " +
                     FormatDbfs(ToDbfs(stats.Mean(ch), fullScale)) + L" dBFS, highest " +
                     FormatDbfs(ToDbfs(stats.Highest(ch), fullScale)) + L" dBFS");
}
