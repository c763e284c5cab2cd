// makewav: writes a PCM test signal as a WAV file.
#include "common/CFileHandle.h"
#include "common/TextOutput.h"
#include "makewav/CMakeWavOptions.h"
#include "makewav/CSignalGenerator.h"

#include <new>

namespace {

// Frames gathered in memory before each write to the file.
constexpr uint64_t kFramesPerWrite = 16384;

// Collects the header and the frames in one buffer and writes it out in blocks, stopping at the
// first error. The options must have passed Parse, and file must be open for writing.
DWORD WriteWav(const CMakeWavOptions &options, CFileHandle &file)
{
    const CWavEncoder encoder(options.format);
    const CSignalGenerator signal =
        options.amplitudes.empty()
            ? CSignalGenerator::Sweep(options.format, options.seconds)
            : CSignalGenerator::Square(options.format, options.amplitudes, options.hertz);
    const uint64_t frames = options.Frames();
    // The cast loses nothing, because Parse refuses sizes beyond the 32-bit limit.
    const auto dataBytes = static_cast<uint32_t>(frames * encoder.BlockAlign());

    std::vector<uint8_t> block = encoder.Header(dataBytes);
    for (uint64_t frame = 0; frame < frames; ++frame) {
        for (uint16_t ch = 0; ch < options.format.channels; ++ch)
            encoder.AppendSample(block, signal.Sample(frame, ch));
        // 40000 frames are written in three parts, after frames 16383, 32767 and 39999; the header
        // goes out with the first.
        if (frame % kFramesPerWrite == kFramesPerWrite - 1 || frame + 1 == frames) {
            // For example, 101 frames of 8-bit mono need a pad byte, which the header counts in
            // the RIFF size but not in the data size.
            if (frame + 1 == frames && (dataBytes & 1u))
                block.push_back(0);
            if (DWORD error = file.Write(block.data(), block.size()))
                return error;
            // Clearing keeps the vector's capacity, so later blocks reuse the memory.
            block.clear();
        }
    }
    return ERROR_SUCCESS;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    try {
        CMakeWavOptions options;
        std::wstring error;
        if (!options.Parse(argc, argv, error)) {
            PrintError(L"makewav: " + error + L"\n" + CMakeWavOptions::Usage());
            return 1;
        }
        if (options.help) {
            PrintOutput(CMakeWavOptions::Usage());
            return 0;
        }
        CFileHandle file;
        DWORD status = file.CreateForWrite(options.output);
        // WriteWav runs only if the file was created, so a path that could not be opened is never
        // deleted.
        if (status == ERROR_SUCCESS && (status = WriteWav(options, file)) != ERROR_SUCCESS) {
            // A cut file would look like a valid, shorter signal.
            file.Close();
            // The file was opened without sharing, so the handle has to be closed before this can
            // succeed.
            DeleteFileW(options.output.c_str());
        }
        if (status != ERROR_SUCCESS) {
            PrintError(L"makewav: cannot write " + options.output + L": " +
                       ErrorText(HRESULT_FROM_WIN32(status)));
            return 2;
        }
        return 0;
    } catch (const std::bad_alloc &) {
        PrintError(L"makewav: out of memory");
        return 2;
    }
}
