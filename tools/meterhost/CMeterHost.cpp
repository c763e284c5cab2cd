#include "meterhost/CMeterHost.h"

#include "TRV7AudioLevelMeter.h"
#include "common/AbsolutePath.h"
#include "common/CFileHandle.h"
#include "common/CJsonWriter.h"
#include "common/TextOutput.h"
#include "meterhost/CAudioGraph.h"
#include "meterhost/CCsvWriter.h"
#include "meterhost/CFilterLoader.h"
#include "meterhost/CLoudnessPlot.h"
#include "meterhost/CMeterDisplay.h"
#include "meterhost/CMeterTap.h"
#include "meterhost/CReadingQueue.h"
#include "meterhost/CRecentLevels.h"
#include "meterhost/LevelScale.h"
#include "meterhost/WavInspection.h"
#include "platform/win32/CComApartment.h"

#include <atomic>
#include <limits>
#include <utility>

using Microsoft::WRL::ComPtr;

namespace {

constexpr DWORD kPollIntervalMs = 50;
// The most channels Wine's WAVE Parser hands out from a plain (not
// extensible) format chunk.
constexpr uint16_t kParserPlainChannels = 8;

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

std::wstring ConvertHint(const std::wstring &file)
{
    return L"; meterhost measures PCM WAV files: convert it first, for example with "
           L"`sox \"" + file + L"\" -b 16 out.wav` or `ffmpeg -i \"" + file + L"\" out.wav`";
}

std::wstring Hex(uint32_t value)
{
    const wchar_t digits[] = L"0123456789ABCDEF";
    std::wstring text;
    do {
        text.insert(text.begin(), digits[value & 0xF]);
        value >>= 4;
    } while (value != 0 || text.size() < 4);
    return L"0x" + text;
}

// file names the file in messages, command in the commands they suggest.
HostFailure InspectionFailure(const std::wstring &file, const std::wstring &command, const WavInspection &wav)
{
    using Kind = WavInspection::Kind;
    switch (wav.kind) {
    case Kind::Measurable:
        return {};
    case Kind::Flac:
        return {HostExitCode::NotAudio, file + L" is FLAC audio" + ConvertHint(command)};
    case Kind::Mp3:
        return {HostExitCode::NotAudio, file + L" is MP3 audio" + ConvertHint(command)};
    case Kind::Ogg:
        return {HostExitCode::NotAudio, file + L" is Ogg audio" + ConvertHint(command)};
    case Kind::NotWav:
        return {HostExitCode::NotAudio, file + L" is not a WAV file (no RIFF WAVE header)" + ConvertHint(command)};
    case Kind::NoFormat:
        return {HostExitCode::NotAudio, file + L" is a WAV file without a format chunk"};
    case Kind::ShortFormat:
        if (wav.formatBytes < 16)
            return {HostExitCode::NotAudio, file + L" has a format chunk of " + std::to_wstring(wav.formatBytes) +
                                                L" bytes, too short for a wave format (it takes 16)"};
        return {HostExitCode::NotAudio, file + L" ends inside its format chunk (" +
                                            std::to_wstring(wav.formatHeld) + L" of its " +
                                            std::to_wstring(wav.formatBytes) + L" bytes are there)"};
    case Kind::Compressed: {
        const std::wstring name = FormatTagName(wav.formatTag);
        return {HostExitCode::NotAudio, file + L" holds compressed audio (format " + Hex(wav.formatTag) +
                                            (name.empty() ? L"" : L", " + name) + L")" + ConvertHint(command)};
    }
    case Kind::NoData:
        return {HostExitCode::NoAudio, file + L" has no audio data (the WAV file has no data chunk)"};
    case Kind::Empty:
        return {HostExitCode::NoAudio, file + L" holds no audio: 0 seconds (" + std::to_wstring(wav.presentBytes) +
                                           L" bytes of data" +
                                           (wav.Truncated() ? L", its header promises " + std::to_wstring(wav.declaredBytes)
                                                            : std::wstring()) +
                                           L")"};
    case Kind::Unreadable:
        return {HostExitCode::FileUnreadable,
                L"cannot read " + file + L": " + ErrorText(HRESULT_FROM_WIN32(wav.readError))};
    }
    return {};
}

std::wstring OutputError(const std::wstring &path, DWORD error)
{
    return L"cannot write " + path + L": " + ErrorText(HRESULT_FROM_WIN32(error));
}

std::wstring GuidText(const GUID &guid)
{
    wchar_t text[40] = {};
    return StringFromGUID2(guid, text, 40) > 0 ? text : L"";
}

// Why the WAVE Parser took none of the file's audio, when its layout tells;
// file as the commands it suggests name it.
std::wstring RefusalReason(const std::wstring &file, const WavInspection &wav)
{
    if (wav.rf64)
        return L" (it is an RF64 file, which Wine's WAVE Parser does not read; convert it to a RIFF WAV file, "
               L"for example with `sox \"" + file + L"\" out.wav`)";
    if (wav.channels > kParserPlainChannels && !wav.extensible)
        return L" (the file has " + std::to_wstring(wav.channels) +
               L" channels in a plain format chunk; Wine's WAVE Parser offers up to " +
               std::to_wstring(kParserPlainChannels) +
               L" from that, more only from the extensible format (WAVE_FORMAT_EXTENSIBLE), which `sox \"" + file +
               L"\" out.wav` writes)";
    return {};
}

// Why the WAVE Parser delivered none of the file's frames, when its layout
// tells; file as the commands it suggests name it.
std::wstring NothingDeliveredReason(const std::wstring &file, const WavInspection &wav)
{
    if (wav.dataBeforeFormat)
        return L" (its data chunk comes before its format chunk, and Wine's WAVE Parser plays nothing of such a "
               L"file; `ffmpeg -i \"" + file + L"\" out.wav` writes it with the format first)";
    if (wav.brokenTailBytes == 0)
        return {};
    if (wav.brokenTailBytes == 1 && (wav.declaredBytes & 1u) != 0)
        return L" (its data chunk has an odd number of bytes and the pad byte after it ends the file; Wine's WAVE "
               L"Parser plays nothing of such a file; a file one frame shorter or longer plays, e.g. from `sox \"" +
               file + L"\" out.wav trim 0 -1s`)";
    const std::wstring rewrite = (wav.declaredBytes & 1u) != 0
                                     ? L"a file one frame shorter or longer without them plays, e.g. from `sox \"" +
                                           file + L"\" out.wav trim 0 -1s`"
                                     : L"`sox \"" + file + L"\" out.wav` writes it without them";
    return L" (the file ends in " + std::to_wstring(wav.brokenTailBytes) +
           (wav.brokenTailBytes == 1 ? L" byte" : L" bytes") +
           L" after its audio data that make no whole chunk; Wine's WAVE Parser plays nothing of such a file; " +
           rewrite + L")";
}

} // namespace

struct CMeterHost::Session
{
    CAudioGraph &graph;
    CReadingQueue &queue;
    CCsvWriter &csv;
    CMeterDisplay &display;
    uint32_t rate;
    CRecentLevels recent;
    CLevelTotals totals;
    CLoudnessPlot plot;
    // Taken from the tap, not yet heard (real time only).
    std::deque<LevelReading> pending;
    uint64_t readings = 0;
};

CMeterHost::CMeterHost(CHostOptions options) : m_options(std::move(options)) {}

CMeterHost::~CMeterHost() = default;

HostExitCode CMeterHost::Run()
{
    HostFailure failure;
    try {
        failure = Play();
    } catch (const std::bad_alloc &) {
        failure = {HostExitCode::GraphFailed, L"out of memory"};
    }
    if (Failed(failure)) {
        PrintError(L"meterhost: " + failure.message);
        return failure.code;
    }
    if (m_interrupted)
        return HostExitCode::Interrupted;
    if (m_truncated)
        return HostExitCode::Truncated;
    return m_incomplete ? HostExitCode::Incomplete : HostExitCode::Ok;
}

HostFailure CMeterHost::Inspect(const std::wstring &file)
{
    // The graph's own messages for a missing, empty or compressed file are
    // vague; look first.
    const std::wstring &shown = m_shownFile;
    const DWORD attributes = GetFileAttributesW(file.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return {HostExitCode::FileUnreadable, shown + L" is a directory, not a WAV file"};
    CFileHandle probe;
    DWORD error = probe.OpenForRead(file);
    uint64_t fileBytes = 0;
    if (!error)
        error = probe.Size(fileBytes);
    if (error)
        return {HostExitCode::FileUnreadable, L"cannot read " + shown + L": " + ErrorText(HRESULT_FROM_WIN32(error))};
    m_wav = InspectWav(
        [&probe](uint64_t offset, uint8_t *buffer, size_t size, size_t &read) -> uint32_t {
            read = 0;
            const DWORD failed = probe.Seek(offset);
            return failed ? failed : probe.Read(buffer, size, read);
        },
        fileBytes);
    const WavInspection &wav = m_wav;
    if (HostFailure failure = InspectionFailure(shown, m_commandFile, wav); Failed(failure))
        return failure;
    if (wav.dataFound && wav.blockAlign != 0)
        m_fileFrames = wav.presentBytes / wav.blockAlign;
    if (wav.Truncated()) {
        m_truncated = true;
        PrintError(L"meterhost: warning: " + shown + L" is cut short: its header promises " +
                   std::to_wstring(wav.declaredBytes) + L" bytes of audio, the file holds " +
                   std::to_wstring(wav.presentBytes) + L"; measuring those");
    }
    return {};
}

HostFailure CMeterHost::Play()
{
    const std::wstring file = AbsolutePath(m_options.file);
    m_shownFile = ShownPath(file);
    m_commandFile = CommandPath(file);
    if (HostFailure failure = Inspect(file); Failed(failure))
        return failure;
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
    ComPtr<ITRV7AudioLevelStatistics> statistics;
    HRESULT hr = filter.As(&statistics);
    if (FAILED(hr))
        return {HostExitCode::ModuleFailed,
                L"the filter has no ITRV7AudioLevelStatistics (a module too old for this host?): " + ErrorText(hr)};
    ComPtr<ITRV7AudioLoudness> loudness;
    if (m_options.loudness && FAILED(hr = filter.As(&loudness)))
        return {HostExitCode::ModuleFailed,
                L"the filter has no ITRV7AudioLoudness (a module too old for --loudness?): " + ErrorText(hr)};

    CReadingQueue queue;
    ComPtr<IBaseFilter> tap = new CMeterTap(statistics, loudness, queue);
    CAudioGraph graph;
    failure = graph.Build(file, m_shownFile, filter.Get(), tap.Get(), m_options.fast || m_options.nullRenderer);
    if (failure.code == HostExitCode::NotAudio)
        failure.message += RefusalReason(m_commandFile, m_wav);
    if (Failed(failure))
        return failure;

    CCsvWriter csv;
    if (CHostOptions::IsStandardOutput(m_options.csv))
        csv.OpenStandardOutput();
    else if (!m_options.csv.empty())
        if (DWORD error = csv.Open(m_options.csv))
            return {HostExitCode::OutputFailed, OutputError(m_options.csv, error)};
    // Made now, so that a JSON file that cannot be written stops the run
    // before playback; written at the end.
    CFileHandle json;
    const bool jsonToFile = !m_options.json.empty() && !CHostOptions::IsStandardOutput(m_options.json);
    if (jsonToFile)
        if (DWORD error = json.CreateForWrite(m_options.json))
            return {HostExitCode::OutputFailed, OutputError(m_options.json, error)};
    if (!m_options.plot.empty())
        if (DWORD error = m_plotFile.CreateForWrite(m_options.plot))
            return Abandon({HostExitCode::OutputFailed, OutputError(m_options.plot, error)}, json);

    // The display is no result: standard error, or nothing at all with --quiet.
    CMeterDisplay display(m_options.quiet ? nullptr : GetStdHandle(STD_ERROR_HANDLE));
    // From here on Ctrl+C stops playback and still ends with the summary.
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    failure = graph.Run(m_options.fast);
    if (Failed(failure)) {
        SetConsoleCtrlHandler(OnConsoleControl, FALSE);
        return Abandon(failure, json);
    }
    display.Line(L"meterhost: " + m_shownFile + L" (" + graph.FormatText() + L") into the " + graph.RendererName() +
                 (m_options.fast ? L", as fast as possible" : L", in real time"));

    Session session{graph, queue, csv, display, graph.Format().nSamplesPerSec, CRecentLevels(graph.Format().nSamplesPerSec),
                    CLevelTotals(), {}, {}, 0};
    failure = Poll(session);
    SetConsoleCtrlHandler(OnConsoleControl, FALSE);
    graph.Stop();
    // The stopped meter still holds the stream's loudness.
    if (loudness)
        m_loudness.Read(loudness.Get(), graph.Format().nChannels);
    // Readings the tap queued before the graph stopped still count.
    if (!Failed(failure))
        failure = Drain(session);
    if (!Failed(failure))
        Show(session, true, true);
    display.Finish();
    if (Failed(failure))
        return Abandon(failure, json);
    if (m_interrupted)
        PrintError(L"meterhost: stopped by Ctrl+C");
    PrintSummary(session);
    if (m_plotFile.IsOpen()) {
        const std::string svg = session.plot.Svg(L"meterhost: " + m_shownFile, m_loudness.Integrated(), m_options.target);
        if (DWORD error = m_plotFile.Write(svg.data(), svg.size()))
            return Abandon({HostExitCode::OutputFailed, OutputError(m_options.plot, error)}, json);
        m_plotFile.Close();
    }
    if (m_options.json.empty())
        return {};
    const std::string text = SummaryJson(session);
    DWORD error = ERROR_SUCCESS;
    if (jsonToFile)
        error = json.Write(text.data(), text.size());
    else
        error = CCsvWriter::WriteAll(GetStdHandle(STD_OUTPUT_HANDLE), text);
    if (error)
        return Abandon({HostExitCode::OutputFailed, OutputError(m_options.json, error)}, json);
    return {};
}

HostFailure CMeterHost::Abandon(HostFailure failure, CFileHandle &json)
{
    // No JSON or plot at all rather than one that looks like a run's.
    if (json.IsOpen()) {
        json.Close();
        DeleteFileW(m_options.json.c_str());
    }
    if (m_plotFile.IsOpen()) {
        m_plotFile.Close();
        DeleteFileW(m_options.plot.c_str());
    }
    return failure;
}

HostFailure CMeterHost::Poll(Session &session)
{
    for (;;) {
        HRESULT failure = S_OK;
        CAudioGraph::State state = session.graph.Wait(kPollIntervalMs, failure);
        if (FAILED(session.queue.Failure())) {
            failure = session.queue.Failure();
            state = CAudioGraph::State::Failed;
        }
        if (state == CAudioGraph::State::Failed) {
            if (failure == TRV7_E_NOT_MEASURABLE)
                return {HostExitCode::NotAudio, L"the meter cannot measure this file's format (" +
                                                    session.graph.FormatText() + L"); convert it to a PCM WAV file"};
            return {HostExitCode::GraphFailed, L"playback failed: " + ErrorText(failure)};
        }
        if (HostFailure drained = Drain(session); Failed(drained))
            return drained;
        if (state == CAudioGraph::State::Complete)
            return {};
        Show(session, m_options.fast, false);
        if (g_interrupted) {
            m_interrupted = true;
            return {};
        }
    }
}

HostFailure CMeterHost::Drain(Session &session)
{
    for (LevelReading &reading : session.queue.TakeAll()) {
        if (session.csv.IsOpen())
            if (DWORD error = session.csv.Write(reading, session.rate))
                return {HostExitCode::OutputFailed, OutputError(m_options.csv, error)};
        session.totals.Add(reading);
        session.plot.Add(reading, session.rate);
        ++session.readings;
        session.pending.push_back(std::move(reading));
    }
    return {};
}

void CMeterHost::Show(Session &session, bool all, bool force)
{
    // In real time the tap sees the audio ahead of the renderer; each
    // reading is shown once the clock has reached its end. The position
    // beside the bars is where the readings they show end, not the clock.
    session.recent.TakeHeard(session.pending, all ? 0 : session.graph.Position());
    if (!m_options.loudness) {
        session.display.Update(CMeterDisplay::Progress(session.recent.EndTime(), session.graph.Duration()),
                               session.recent.Views(), force);
        return;
    }
    const LoudnessReading now = session.recent.Loudness();
    constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
    const LoudnessView view = now.present
                                  ? LoudnessView{now.momentary, now.shortTerm, now.integrated, now.truePeak, m_options.target}
                                  : LoudnessView{kNone, kNone, kNone, kNone, m_options.target};
    session.display.Update(CMeterDisplay::Progress(session.recent.EndTime(), session.graph.Duration()),
                           session.recent.Views(), force, &view);
}

void CMeterHost::PrintSummary(Session &session)
{
    const CLevelTotals &totals = session.totals;
    // Standard output carries the CSV or the JSON alone when it is asked for there.
    const auto result = m_options.ResultsOnStandardOutput() ? PrintError : PrintOutput;
    result(L"summary: " + std::to_wstring(totals.Frames()) + L" frames (" +
           FormatSeconds(FrameTime(totals.Frames(), session.rate)) + L" s) measured in " +
           std::to_wstring(session.readings) + L" readings");
    for (size_t ch = 0; ch < totals.Channels(); ++ch)
        result(L"  ch " + std::to_wstring(ch + 1) + L": mean " + FormatDbfs(ToDbfs(totals.Mean(ch))) +
               L" dBFS, RMS " + FormatDbfs(ToDbfs(totals.Rms(ch))) + L" dBFS, peak " +
               FormatDbfs(ToDbfs(totals.Peak(ch))) + L" dBFS, " + std::to_wstring(totals.Clipped(ch)) + L" clipped");
    if (m_options.loudness)
        for (const std::wstring &line : m_loudness.Lines())
            result(line);
    if (const uint64_t unmeasured = session.queue.Unmeasured())
        PrintError(L"meterhost: warning: " + std::to_wstring(unmeasured) +
                   L" frames passed that the meter did not answer for (it keeps only the first "
                   L"sample's length of each later sample); the figures leave them out");
    const uint64_t passed = session.queue.Passed();
    if (!m_interrupted && m_fileFrames != 0 && passed < m_fileFrames) {
        m_incomplete = true;
        PrintError(L"meterhost: warning: the WAVE Parser delivered " + std::to_wstring(passed) + L" of the file's " +
                   std::to_wstring(m_fileFrames) + L" frames" +
                   (passed == 0 ? NothingDeliveredReason(m_commandFile, m_wav) : std::wstring()) +
                   L"; the figures cover what it delivered");
    }
}

std::string CMeterHost::SummaryJson(const Session &session) const
{
    const CLevelTotals &totals = session.totals;
    const WAVEFORMATEX &format = session.graph.Format();
    CJsonWriter json;
    json.BeginObject();
    json.Key(L"file");
    json.String(m_shownFile);
    json.Key(L"format");
    json.BeginObject();
    json.Key(L"tag");
    json.Integer(format.wFormatTag);
    json.Key(L"float");
    json.Boolean(session.graph.IsFloat());
    json.Key(L"channels");
    json.Integer(format.nChannels);
    json.Key(L"rate");
    json.Integer(format.nSamplesPerSec);
    json.Key(L"bits");
    json.Integer(format.wBitsPerSample);
    json.Key(L"block_align");
    json.Integer(format.nBlockAlign);
    if (const CAudioGraph::Extension *extensible = session.graph.Extensible()) {
        json.Key(L"valid_bits");
        json.Integer(extensible->validBits);
        json.Key(L"channel_mask");
        json.Integer(extensible->channelMask);
        json.Key(L"subformat");
        json.String(GuidText(extensible->subFormat));
    }
    json.EndObject();
    json.Key(L"frames");
    json.Integer(totals.Frames());
    json.Key(L"seconds");
    json.Number(FormatSeconds(FrameTime(totals.Frames(), session.rate)));
    json.Key(L"readings");
    json.Integer(session.readings);
    json.Key(L"file_frames");
    if (m_fileFrames != 0)
        json.Integer(m_fileFrames);
    else
        json.Null();
    json.Key(L"unmeasured_frames");
    json.Integer(session.queue.Unmeasured());
    json.Key(L"interrupted");
    json.Boolean(m_interrupted);
    json.Key(L"channels");
    json.BeginArray();
    for (size_t ch = 0; ch < totals.Channels(); ++ch) {
        json.BeginObject();
        json.Key(L"channel");
        json.Integer(ch + 1);
        json.Key(L"mean_dbfs");
        json.Number(FormatDbfs(ToDbfs(totals.Mean(ch))));
        json.Key(L"rms_dbfs");
        json.Number(FormatDbfs(ToDbfs(totals.Rms(ch))));
        json.Key(L"peak_dbfs");
        json.Number(FormatDbfs(ToDbfs(totals.Peak(ch))));
        json.Key(L"clipped");
        json.Integer(totals.Clipped(ch));
        json.EndObject();
    }
    json.EndArray();
    if (m_options.loudness) {
        json.Key(L"loudness");
        m_loudness.WriteJson(json);
    }
    json.EndObject();
    return json.Text();
}
