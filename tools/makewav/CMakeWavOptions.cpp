/*
 * Turns makewav's command line into the settings for the signal and the file. Parse looks for a
 * help request first, then reads the options in order, and finally calls Check for the rules that
 * involve several options at once. Those rules wait until the whole line is read, so "--square"
 * may come before the "--bits" or "--channels" it depends on. The fields keep their values between
 * calls, so each object serves one Parse.
 */
#include "makewav/CMakeWavOptions.h"

#include "common/CArgReader.h"

#include <cmath>

namespace {

bool IsSupportedBits(long long bits)
{
    return bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

} // namespace

const wchar_t *CMakeWavOptions::Usage()
{
    return L"usage: makewav OUT.wav [--rate HZ] [--bits 8|16|24|32] [--channels N] [--seconds S]\n"
           L"               [--sweep | --square A[,A...] [--freq HZ]]\n"
           L"  --sweep   a rising tone whose channels swing in loudness (the default)\n"
           L"  --square  square waves of +A/-A, one amplitude per channel, in sample units\n"
           L"            (8-bit: around 128); the mean absolute value of a channel is exactly A\n"
           L"  -h, --help  show this help and exit (anywhere on the line; no file is written)\n"
           L"Exit status: 0 written, 1 bad command line, 2 the file cannot be written.";
}

bool CMakeWavOptions::Parse(int argc, wchar_t **argv, std::wstring &error)
{
    // Help wins over anything else on the line, and never becomes a file name.
    for (int i = 1; i < argc; ++i)
        if (std::wstring(argv[i]) == L"--help" || std::wstring(argv[i]) == L"-h") {
            // Returns before Check, so a help request needs no output file.
            help = true;
            return true;
        }
    CArgReader args(argc, argv);
    std::wstring arg, value;
    long long number = 0;
    while (args.Next(arg)) {
        if (arg == L"--sweep") {
            // An empty list stands for the sweep, so whichever of --sweep and --square comes last
            // wins.
            amplitudes.clear();
            continue;
        }
        // An option has at least two characters, so a lone "-" is taken as a file name.
        if (arg.size() < 2 || arg[0] != L'-') {
            if (!output.empty()) {
                error = L"more than one output file: " + arg;
                return false;
            }
            output = arg;
            continue;
        }
        // Names are checked before a value is fetched, so an unknown option at the end of the line
        // is reported as unknown, not as lacking a value. It also means that the last branch below
        // can only be --square.
        if (arg != L"--rate" && arg != L"--bits" && arg != L"--channels" && arg != L"--seconds" &&
            arg != L"--freq" && arg != L"--square") {
            error = L"unknown option " + arg;
            return false;
        }
        if (!args.Value(value)) {
            error = arg + L" needs a value";
            return false;
        }
        bool ok = false;
        if (arg == L"--rate") {
            ok = ParseInteger(value, 1, 1000000, number);
            format.rate = static_cast<uint32_t>(number);
        } else if (arg == L"--bits") {
            ok = ParseInteger(value, 8, 32, number) && IsSupportedBits(number);
            format.bits = static_cast<uint16_t>(number);
        } else if (arg == L"--channels") {
            ok = ParseInteger(value, 1, kMaxChannels, number);
            format.channels = static_cast<uint16_t>(number);
            // The default count of 2 looks the same as an explicit "--channels 2"; the flag lets
            // Check tell them apart.
            channelsGiven = true;
        } else if (arg == L"--seconds") {
            ok = ParseNumber(value, 0.001, 3600.0, seconds);
        } else if (arg == L"--freq") {
            ok = ParseNumber(value, 0.001, 1000000.0, hertz);
        } else {
            std::vector<long long> list;
            // INT32_MAX is the peak of 32-bit samples. The tighter limit of narrower ones is left
            // to Check, since --bits may still follow.
            ok = ParseIntegerList(value, 0, INT32_MAX, list);
            amplitudes.assign(list.begin(), list.end());
        }
        if (!ok) {
            error = L"bad value for " + arg + L": " + value;
            return false;
        }
    }
    return Check(error);
}

bool CMakeWavOptions::Check(std::wstring &error)
{
    if (output.empty()) {
        error = L"no output file given";
        return false;
    }
    if (!amplitudes.empty()) {
        // Must come before the cast to 16 bits below, which would turn 65537 amplitudes into 1
        // channel.
        if (amplitudes.size() > kMaxChannels) {
            error = L"--square gives " + std::to_wstring(amplitudes.size()) +
                    L" amplitudes, but a file has at most " + std::to_wstring(kMaxChannels) +
                    L" channels";
            return false;
        }
        // The amplitudes set the channel count unless --channels did: "--square 100,200,300" alone
        // makes three channels.
        if (!channelsGiven)
            format.channels = static_cast<uint16_t>(amplitudes.size());
        if (amplitudes.size() != format.channels) {
            error = L"--square needs one amplitude per channel";
            return false;
        }
        // The limit depends on the final bit depth: 127 for 8 bits, 32767 for 16.
        for (int64_t a : amplitudes)
            if (a > CWavEncoder::MaxPositive(format.bits)) {
                error = L"a square amplitude is beyond the range of " +
                        std::to_wstring(format.bits) + L"-bit samples";
                return false;
            }
    }
    // Worked out in 64 bits, so the product cannot wrap before it is compared. The defaults give
    // 176400 frames of 4 bytes, 705600 in all.
    const uint64_t bytes = Frames() * CWavEncoder(format).BlockAlign();
    // WAV sizes are 32-bit fields; taking off the header's 44 bytes leaves room for the RIFF size,
    // which adds 36 and a possible pad byte. Zero frames are possible too: 0.001 seconds at 100 Hz
    // round to none.
    if (Frames() == 0 || bytes > UINT32_MAX - CWavEncoder::kHeaderBytes) {
        error = L"the file would be empty or larger than a WAV file can be";
        return false;
    }
    return true;
}

uint64_t CMakeWavOptions::Frames() const
{
    // Rounds to the nearest frame: 0.001 seconds at 44100 Hz are 44.1 frames, so 44.
    return static_cast<uint64_t>(std::llround(seconds * format.rate));
}
