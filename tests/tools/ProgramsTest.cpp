// makewav and meterhost run as programs, the way scripts and users run them.
#include "CProcessRunner.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

namespace {

// The bytes come back as they lie on disk, and a file that cannot be opened gives an empty vector,
// which the caller's size check catches before it indexes anything.
std::vector<uint8_t> ReadFile(const wchar_t *path)
{
    // Text mode would turn CR LF pairs into LF on Windows and stop at a 0x1A byte, so sample data
    // could come back short.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A directory counts as existing too, since having attributes at all is the test.
bool Exists(const wchar_t *path)
{
    return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

} // namespace

TEST(MakeWavProgram, WritesTheSignalItWasAskedFor)
{
    const wchar_t *path = L"programs_square.wav";
    const auto run = CProcessRunner::Run(L"makewav.exe programs_square.wav --bits 8 --rate 8000 --seconds 0.5 "
                                         L"--square 64,0");
    ASSERT_EQ(run.exitCode, 0u) << run.err;
    const std::vector<uint8_t> bytes = ReadFile(path);
    // Deleted before the checks on the bytes, so that a failing one leaves no file behind.
    DeleteFileW(path);
    // 44 bytes of header, then 0.5 s at 8000 Hz = 4000 frames of two one-byte samples: 8044 bytes.
    // It is an ASSERT because the lines below index into the vector.
    ASSERT_EQ(bytes.size(), 44u + 4000u * 2u);
    // Eight-bit samples around 128: +64 is 0xC0, -64 is 0x40, silence 0x80.
    EXPECT_EQ(bytes[44], 0xC0);
    EXPECT_EQ(bytes[45], 0x80);
    // A 100 Hz period lasts 80 frames, so the second half starts at frame 40, whose first channel
    // lies at byte 44 + 2 * 40 = 124.
    EXPECT_EQ(bytes[44 + 2 * 40], 0x40) << "100 Hz at 8000 Hz: the sign turns after 40 frames";
}

// A command line that makewav refuses ends in exit code 1, a good one whose file cannot be created
// in 2. A refused command line must also leave no output file.
TEST(MakeWavProgram, RefusesBadCommandLinesAndUnwritablePaths)
{
    const auto usage = CProcessRunner::Run(L"makewav.exe");
    EXPECT_EQ(usage.exitCode, 1u);
    EXPECT_NE(usage.err.find("usage: makewav"), std::string::npos) << usage.err;

    const auto bad = CProcessRunner::Run(L"makewav.exe x.wav --bits 20");
    EXPECT_EQ(bad.exitCode, 1u);
    EXPECT_NE(bad.err.find("--bits"), std::string::npos) << bad.err;
    EXPECT_FALSE(Exists(L"x.wav"));

    std::wstring tooMany = L"makewav.exe many.wav --bits 32 --square 1";
    // One level is already in the string and the loop adds 64 more, which makes 65 channels, one
    // over the limit.
    for (int ch = 1; ch < 65; ++ch)
        tooMany += L",1";
    // A file left from an earlier run would make the check for its absence fail.
    DeleteFileW(L"many.wav");
    const auto wide = CProcessRunner::Run(tooMany.c_str());
    EXPECT_EQ(wide.exitCode, 1u);
    EXPECT_NE(wide.err.find("at most 64 channels"), std::string::npos) << wide.err;
    EXPECT_NE(wide.err.find("usage: makewav"), std::string::npos) << wide.err;
    EXPECT_FALSE(Exists(L"many.wav"));

    // Nothing is wrong with the options here; the missing directory makes creating the file fail,
    // hence 2 and not 1.
    const auto unwritable = CProcessRunner::Run(L"makewav.exe Z:\\no\\such\\directory\\x.wav");
    EXPECT_EQ(unwritable.exitCode, 2u);
    EXPECT_NE(unwritable.err.find("cannot write"), std::string::npos) << unwritable.err;
}

TEST(MakeWavProgram, HelpPrintsTheUsageAndWritesNoFile)
{
    // Help wins over an output name given before it, and also where a value is due, as after
    // --rate.
    for (const wchar_t *commandLine : {L"makewav.exe -h", L"makewav.exe --help", L"makewav.exe programs_help.wav --help",
                                       L"makewav.exe --rate -h"}) {
        // Copying character by character is enough to narrow these command lines, which are plain
        // ASCII; the failure messages need the narrow form.
        const std::string line(commandLine, commandLine + wcslen(commandLine));
        const auto run = CProcessRunner::Run(commandLine);
        EXPECT_EQ(run.exitCode, 0u) << line << "\n" << run.err;
        // With 0 as its last argument rfind can match at the start only, so this asks whether the
        // output begins with the text.
        EXPECT_EQ(run.out.rfind("usage: makewav OUT.wav", 0), 0u) << line << "\n" << run.out;
        EXPECT_NE(run.out.find("-h, --help"), std::string::npos) << run.out;
        EXPECT_EQ(run.err, "") << line;
        // These files would appear if makewav took an argument for its output name. Each is
        // deleted after the check, so one failing command line does not fail the next ones as
        // well.
        for (const wchar_t *path : {L"-h", L"--help", L"programs_help.wav"}) {
            EXPECT_FALSE(Exists(path)) << line;
            DeleteFileW(path);
        }
    }
    const auto unknown = CProcessRunner::Run(L"makewav.exe -x");
    EXPECT_EQ(unknown.exitCode, 1u);
    EXPECT_NE(unknown.err.find("unknown option -x"), std::string::npos) << unknown.err;
    EXPECT_FALSE(Exists(L"-x"));
    DeleteFileW(L"-x");
}

TEST(MeterHostProgram, ClearMessagesAndExitCodesBeforeAnyPlayback)
{
    // The tone has to exist, or the cases that name it could fail over a missing input and not
    // over the mistake they are about.
    ASSERT_EQ(CProcessRunner::Run(L"makewav.exe programs_tone.wav --seconds 0.2").exitCode, 0u);
    // Exit code 1 stands for a bad command line, 2 for an input that cannot be read and 4 for a
    // module that cannot be used. The three last cases fail one step later each: no such file, a
    // DLL that is no COM server, and a COM server without this filter.
    struct Case
    {
        const wchar_t *commandLine;
        DWORD exitCode;
        const char *message;
    } cases[] = {
        {L"meterhost.exe", 1, "usage: meterhost"},
        {L"meterhost.exe programs_tone.wav --speed 2", 1, "unknown option --speed"},
        {L"meterhost.exe programs_tone.wav --csv", 1, "--csv needs a file name"},
        {L"meterhost.exe programs_tone.wav --json", 1, "--json needs a file name"},
        {L"meterhost.exe programs_tone.wav --csv - --json -", 1, "--csv - and --json - cannot both go to standard output"},
        {L"meterhost.exe no_such_file.wav --module TRV7AudioLevelMeter.ax", 2, "cannot read"},
        {L"meterhost.exe C:\\windows --module TRV7AudioLevelMeter.ax", 2, "C:\\windows is a directory, not a WAV file"},
        {L"meterhost.exe programs_tone.wav --module no_such_module.ax", 4, "cannot load"},
        {L"meterhost.exe programs_tone.wav --module C:\\windows\\system32\\version.dll", 4,
         "is not a COM server"},
        {L"meterhost.exe programs_tone.wav --module C:\\windows\\system32\\quartz.dll", 4,
         "does not provide the TRV7AudioLevelMeter filter"},
    };
    for (const Case &c : cases) {
        const auto run = CProcessRunner::Run(c.commandLine);
        const std::string line(c.commandLine, c.commandLine + wcslen(c.commandLine));
        EXPECT_EQ(run.exitCode, c.exitCode) << line << "\n" << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << line << "\n" << run.err;
        // No summary may be printed, since nothing was measured.
        EXPECT_EQ(run.out.find("summary"), std::string::npos) << line;
    }
    DeleteFileW(L"programs_tone.wav");
}

TEST(MeterHostProgram, HelpAndVersionPrintAndSucceed)
{
    // Wherever it stands, even after a mistake.
    for (const wchar_t *commandLine : {L"meterhost.exe --help", L"meterhost.exe -h", L"meterhost.exe x.wav --help",
                                       L"meterhost.exe --bogus --help", L"meterhost.exe x.wav --csv --help",
                                       L"meterhost.exe --version -h"}) {
        const auto run = CProcessRunner::Run(commandLine);
        EXPECT_EQ(run.exitCode, 0u) << run.err;
        EXPECT_EQ(run.out.rfind("usage: meterhost [options] FILE.wav", 0), 0u) << run.out;
        EXPECT_NE(run.out.find("Exit status: 0 done"), std::string::npos) << run.out;
        EXPECT_EQ(run.err, "");
    }
    // Just the start of the version line is compared, so a new minor version does not break the
    // test.
    const auto version = CProcessRunner::Run(L"meterhost.exe --version");
    EXPECT_EQ(version.exitCode, 0u) << version.err;
    EXPECT_EQ(version.out.rfind("meterhost 1.", 0), 0u) << version.out;
}
