#include "meterhost/CCsvWriter.h"
#include "meterhost/CHostOptions.h"
#include "meterhost/CLevelStats.h"
#include "meterhost/CMeterDisplay.h"
#include "meterhost/CQueryWindow.h"
#include "meterhost/LevelScale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <vector>

TEST(LevelScale, FullScaleFollowsTheSampleContainer)
{
    struct Case
    {
        uint16_t channels, blockAlign, bits;
        double fullScale;
    } cases[] = {
        {1, 1, 8, 32768.0},       // the meter lifts 8-bit levels onto the 16-bit scale
        {2, 4, 16, 32768.0},
        {2, 6, 24, 8388608.0},
        {6, 24, 32, 2147483648.0},
        {2, 8, 24, 2147483648.0}, // 24 valid bits in a 4-byte container
        {1, 2, 12, 32768.0},
        {0, 0, 24, 8388608.0},    // no frame size: the bit depth decides
    };
    for (const auto &c : cases)
        EXPECT_EQ(FullScale(c.channels, c.blockAlign, c.bits), c.fullScale)
            << c.channels << " ch, align " << c.blockAlign << ", " << c.bits << " bits";
}

TEST(LevelScale, DbfsOfKnownLevels)
{
    EXPECT_DOUBLE_EQ(ToDbfs(32768, 32768), 0.0);
    EXPECT_NEAR(ToDbfs(16384, 32768), -6.0206, 1e-4);
    EXPECT_NEAR(ToDbfs(3276.8, 32768), -20.0, 1e-9);
    EXPECT_NEAR(ToDbfs(1, 2147483648.0), -186.64, 1e-2);
    EXPECT_TRUE(std::isinf(ToDbfs(0, 32768)) && ToDbfs(0, 32768) < 0);
    EXPECT_TRUE(std::isinf(ToDbfs(-5, 32768)) && ToDbfs(-5, 32768) < 0);
    EXPECT_EQ(FormatDbfs(ToDbfs(0, 32768)), L"-inf");
    EXPECT_EQ(FormatDbfs(ToDbfs(16384, 32768)), L"-6.02");
    EXPECT_EQ(FormatDbfs(0.0), L"0.00");
}

TEST(LevelScale, SecondsKeepEvery100nsUnit)
{
    EXPECT_EQ(FormatSeconds(0), L"0.0000000");
    EXPECT_EQ(FormatSeconds(1), L"0.0000001");
    EXPECT_EQ(FormatSeconds(123456789), L"12.3456789");
    EXPECT_EQ(FormatSeconds(-5000000), L"-0.5000000");
    EXPECT_EQ(FormatSeconds(INT64_MIN), L"-922337203685.4775808");
}

TEST(QueryWindow, PlansTheLast50msShortOfTheEnd)
{
    const CQueryWindow window;
    struct Case
    {
        int64_t end;
        bool planned;
        int64_t start, duration;
    } cases[] = {
        {20000000, true, 20000000 - 510000, 500000},
        {510001, true, 1, 500000},          // just far enough from the stream's start
        {400000, true, 1, 389999},          // early: the window begins at the first sample
        {10001, false, 0, 0},               // nothing left once the margin is kept
        {10000, false, 0, 0},
        {0, false, 0, 0},                   // the no-data end time
        {-400000, false, 0, 0},
        {INT64_MIN, false, 0, 0},
        {INT64_MAX, true, INT64_MAX - 510000, 500000},
    };
    for (const auto &c : cases) {
        const auto plan = window.Plan(c.end);
        ASSERT_EQ(plan.has_value(), c.planned) << "end " << c.end;
        if (plan) {
            EXPECT_EQ(plan->start, c.start) << "end " << c.end;
            EXPECT_EQ(plan->duration, c.duration) << "end " << c.end;
            EXPECT_GT(plan->start, 0) << "a start of 0 always means no data";
            EXPECT_LT(plan->start + plan->duration, c.end) << "a window reaching the end is refused";
        }
    }
}

TEST(QueryWindow, ShrinksDownToAFloorWhenTheHistoryIsShorter)
{
    CQueryWindow window;
    std::vector<int64_t> lookbacks{window.Lookback()};
    while (window.Shrink())
        lookbacks.push_back(window.Lookback());
    ASSERT_GE(lookbacks.size(), 3u);
    EXPECT_EQ(lookbacks.front(), 510000);
    EXPECT_EQ(lookbacks.back(), CQueryWindow::kMinLookback);
    for (size_t i = 1; i < lookbacks.size(); ++i)
        EXPECT_LT(lookbacks[i], lookbacks[i - 1]);
    const auto plan = window.Plan(10000000);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->start, 10000000 - CQueryWindow::kMinLookback);
    EXPECT_EQ(plan->duration, CQueryWindow::kMinLookback - CQueryWindow::kMargin);
}

TEST(HostOptions, CommandLines)
{
    struct Case
    {
        std::vector<const wchar_t *> args;
        bool ok;
        const wchar_t *file = L"", *module = L"", *csv = L"";
        bool fast = false, nullRenderer = false;
    } cases[] = {
        {{L"a.wav"}, true, L"a.wav", L"", L"", false, false},
        {{L"--fast", L"a.wav", L"--csv", L"o.csv", L"--module", L"m.ax"}, true, L"a.wav", L"m.ax", L"o.csv", true, false},
        {{L"a.wav", L"--null-renderer"}, true, L"a.wav", L"", L"", false, true},
        {{}, false, L"", L"", L"", false, false},
        {{L"--fast"}, false, L"", L"", L"", false, false},
        {{L"a.wav", L"b.wav"}, false, L"", L"", L"", false, false},
        {{L"a.wav", L"--module"}, false, L"", L"", L"", false, false},
        {{L"a.wav", L"--csv", L""}, false, L"", L"", L"", false, false},
        {{L"a.wav", L"--slow"}, false, L"", L"", L"", false, false},
    };
    for (const auto &c : cases) {
        std::vector<wchar_t *> argv{const_cast<wchar_t *>(L"meterhost")};
        for (const wchar_t *arg : c.args)
            argv.push_back(const_cast<wchar_t *>(arg));
        CHostOptions options;
        std::wstring error;
        const bool ok = options.Parse(static_cast<int>(argv.size()), argv.data(), error);
        ASSERT_EQ(ok, c.ok) << "case with " << c.args.size() << " arguments";
        EXPECT_EQ(error.empty(), ok);
        if (ok) {
            EXPECT_EQ(options.file, c.file);
            EXPECT_EQ(options.module, c.module);
            EXPECT_EQ(options.csv, c.csv);
            EXPECT_EQ(options.fast, c.fast);
            EXPECT_EQ(options.nullRenderer, c.nullRenderer);
        }
    }
}

TEST(MeterDisplay, BarsSpanMinus60To0Dbfs)
{
    EXPECT_EQ(CMeterDisplay::Bar(0.0, 10), L"##########");
    EXPECT_EQ(CMeterDisplay::Bar(3.0, 10), L"##########");
    EXPECT_EQ(CMeterDisplay::Bar(-30.0, 10), L"#####-----");
    EXPECT_EQ(CMeterDisplay::Bar(-60.0, 10), L"----------");
    EXPECT_EQ(CMeterDisplay::Bar(-90.0, 10), L"----------");
    EXPECT_EQ(CMeterDisplay::Bar(-INFINITY, 10), L"----------");
    EXPECT_EQ(CMeterDisplay::Bar(NAN, 4), L"----");
    EXPECT_EQ(CMeterDisplay::Progress(12500000, 20000000), L"1.25 s / 2.00 s ( 62%)");
    EXPECT_EQ(CMeterDisplay::Progress(30000000, 20000000), L"2.00 s / 2.00 s (100%)");
    EXPECT_EQ(CMeterDisplay::Progress(5000000, 0), L"0.50 s");
}

TEST(LevelStats, MeanAndHighestPerChannel)
{
    CLevelStats stats;
    EXPECT_EQ(stats.Readings(), 0u);
    stats.Add({100, 0});
    stats.Add({300, 0, 7}); // a wider reading adds a channel
    stats.Add({200, 0});
    EXPECT_EQ(stats.Readings(), 3u);
    ASSERT_EQ(stats.Channels(), 3u);
    EXPECT_DOUBLE_EQ(stats.Mean(0), 200.0);
    EXPECT_EQ(stats.Highest(0), 300);
    EXPECT_DOUBLE_EQ(stats.Mean(1), 0.0);
    EXPECT_EQ(stats.Highest(1), 0);
    EXPECT_DOUBLE_EQ(stats.Mean(2), 7.0);
    EXPECT_EQ(stats.Highest(2), 7);
}

TEST(CsvWriter, OneRowPerReadingUnderAFixedHeader)
{
    wchar_t dir[MAX_PATH], path[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    ASSERT_NE(GetTempFileNameW(dir, L"csv", 0, path), 0u);
    {
        CCsvWriter csv;
        ASSERT_EQ(csv.Open(path), 0u);
        LevelReading reading;
        reading.start = 19490000;
        reading.end = 20000000;
        reading.levels = {16384, 0};
        EXPECT_EQ(csv.Write(reading, 32768.0), 0u);
        reading.levels = {32768, 1024, 5}; // more channels than the header names
        EXPECT_EQ(csv.Write(reading, 32768.0), 0u);
        reading.levels = {1};
        EXPECT_EQ(csv.Write(reading, 32768.0), 0u);
    }
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    DeleteFileW(path);
    EXPECT_EQ(text, "time,end,level1,level2,dbfs1,dbfs2\r\n"
                    "1.9490000,2.0000000,16384,0,-6.02,-inf\r\n"
                    "1.9490000,2.0000000,32768,1024,0.00,-30.10\r\n"
                    "1.9490000,2.0000000,1,,-90.31,\r\n");
}

TEST(CsvWriter, UnwritablePathReportsTheSystemError)
{
    CCsvWriter csv;
    EXPECT_EQ(csv.Open(L"Z:\\no\\such\\directory\\levels.csv"), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_FALSE(csv.IsOpen());
}
