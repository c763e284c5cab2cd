// meterhost's loudness against FFmpeg's ebur128 for the same files, made by
// ffmpeg-reference.sh: each line of ffmpeg_reference.txt names a file and
// its channels, then FFmpeg's integrated loudness (LUFS), loudness range
// (LU) and the highest true peak over the channels (dBTP).
#include "CProcessRunner.h"
#include "MeterHostRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Reference
{
    std::string file;
    size_t channels = 0;
    double integrated = 0, range = 0, truePeak = 0;
};

std::vector<Reference> ReadReferences()
{
    std::vector<Reference> references;
    std::ifstream in("ffmpeg_reference.txt");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Reference r;
        fields >> r.file >> r.channels >> r.integrated >> r.range >> r.truePeak;
        if (fields)
            references.push_back(r);
    }
    return references;
}

// A figure of the JSON, which holds null for -inf.
bool Figure(const JsonValue &value, double &figure)
{
    if (value.type != JsonValue::Type::Number)
        return false;
    figure = value.Number();
    return true;
}

} // namespace

// The whole graph, File Source, WAVE Parser and the meter, on speech-like,
// music-like and six-channel material (5.1 with its surrounds at the back,
// at the sides, and without a mask; 6.0, whose fourth channel is no LFE but
// a back centre that counts), measured as FFmpeg measures it (but for the
// back centre, which FFmpeg weighs as a surround, against BS.1770-4 and
// libebur128: the script has FFmpeg take that channel as a front one).
// FFmpeg prints its summary to one decimal, meterhost its loudness to one
// decimal and its peaks to two: the tolerance, 0.1, takes the two roundings
// (the 1e-9 only the decimal figures' binary error).
//
// The loudness range is held against FFmpeg's summary too: both take a
// short-term value at every 100 ms step (EBU Tech 3342 of 2016: at least
// 10 Hz).
TEST(MeterHostAgainstFfmpeg, LoudnessMatchesEbur128)
{
    const std::vector<Reference> references = ReadReferences();
    ASSERT_GE(references.size(), 6u) << "ffmpeg-reference.sh writes ffmpeg_reference.txt first";
    const double tolerance = 0.1 + 1e-9;
    for (const Reference &r : references) {
        SCOPED_TRACE(r.file);
        const std::wstring file(r.file.begin(), r.file.end());
        const auto run = CProcessRunner::Run(L"meterhost.exe " + file +
                                             L" --fast --quiet --loudness --json ffmpeg.json"
                                             L" --module TRV7AudioLevelMeter.ax");
        ASSERT_EQ(run.exitCode, 0u) << run.out << run.err;
        EXPECT_EQ(run.err.find("warning"), std::string::npos) << run.err;
        JsonValue json;
        ASSERT_TRUE(ParseJson(ReadWholeFile(L"ffmpeg.json"), json));
        const JsonValue &loudness = json["loudness"];
        ASSERT_EQ(loudness.type, JsonValue::Type::Object) << run.out;

        double integrated = 0, range = 0;
        ASSERT_TRUE(Figure(loudness["integrated_lufs"], integrated)) << run.out;
        ASSERT_TRUE(Figure(loudness["range_lu"], range)) << run.out;
        EXPECT_NEAR(integrated, r.integrated, tolerance);
        EXPECT_NEAR(range, r.range, tolerance);

        const std::vector<JsonValue> &channels = loudness["channels"].items;
        ASSERT_EQ(channels.size(), r.channels) << run.out;
        double truePeak = -1e9;
        for (const JsonValue &channel : channels) {
            double peak = 0;
            if (Figure(channel["true_peak_dbtp"], peak))
                truePeak = std::max(truePeak, peak);
        }
        EXPECT_NEAR(truePeak, r.truePeak, tolerance) << "the highest true peak of the channels";
        DeleteFileW(file.c_str());
    }
    DeleteFileW(L"ffmpeg.json");
}
