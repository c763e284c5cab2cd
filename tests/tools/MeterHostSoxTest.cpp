// meterhost's summary against sox's own figures for the same files, made by
// sox-reference.sh: each line of sox_reference.txt names a file, its
// channels, its frames and whether it clips, then per channel sox's mean
// absolute value (on full scale), RMS and peak level in dB and its peak
// count.
#include "CProcessRunner.h"
#include "MeterHostRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Reference
{
    std::string file;
    size_t channels = 0;
    unsigned long long frames = 0;
    bool clips = false;
    std::vector<SummaryChannel> figures; // clipped: sox's peak count
};

std::vector<Reference> ReadReferences()
{
    std::vector<Reference> references;
    std::ifstream in("sox_reference.txt");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Reference r;
        std::string clips;
        fields >> r.file >> r.channels >> r.frames >> clips;
        r.clips = clips == "yes";
        for (size_t ch = 0; ch < r.channels; ++ch) {
            double mean = 0;
            std::string count;
            SummaryChannel figure;
            fields >> mean >> figure.rms >> figure.peak >> count;
            figure.mean = 20 * std::log10(mean);
            figure.clipped = r.clips ? std::stoull(count) : 0;
            r.figures.push_back(figure);
        }
        if (fields)
            references.push_back(r);
    }
    return references;
}

} // namespace

TEST(MeterHostAgainstSox, SummaryMatchesSoxAtEveryRateAndFormat)
{
    const std::vector<Reference> references = ReadReferences();
    ASSERT_GE(references.size(), 10u) << "sox-reference.sh writes sox_reference.txt first";
    for (const Reference &r : references) {
        SCOPED_TRACE(r.file);
        const std::wstring file(r.file.begin(), r.file.end());
        const auto run = CProcessRunner::Run(L"meterhost.exe " + file + L" --fast --module TRV7AudioLevelMeter.ax");
        ASSERT_EQ(run.exitCode, 0u) << run.out << run.err;
        EXPECT_EQ(run.err.find("warning"), std::string::npos) << run.err;
        const Summary summary = ParseSummary(run.out);
        ASSERT_TRUE(summary.found) << run.out;
        EXPECT_EQ(summary.frames, r.frames) << "every frame measured once";
        ASSERT_EQ(summary.channels.size(), r.channels) << run.out;
        for (size_t ch = 0; ch < r.channels; ++ch) {
            SCOPED_TRACE("channel " + std::to_string(ch + 1));
            // sox prints its levels to 0.01 dB and its mean to 6 decimals.
            EXPECT_NEAR(summary.channels[ch].mean, r.figures[ch].mean, 0.1);
            EXPECT_NEAR(summary.channels[ch].rms, r.figures[ch].rms, 0.1);
            EXPECT_NEAR(summary.channels[ch].peak, r.figures[ch].peak, 0.1);
            EXPECT_EQ(summary.channels[ch].clipped, r.figures[ch].clipped);
        }
        DeleteFileW(file.c_str());
    }
}
