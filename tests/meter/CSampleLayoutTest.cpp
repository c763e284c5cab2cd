// Which wave format blocks the statistics measure, and how their frames read.
#include "TestFormat.h"
#include "meter/core/CSampleLayout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct LayoutCase
{
    const char *name;
    SampleEncoding declared;
    TestFormat block;
    size_t cut;  // bytes of the block given (0: all)
    SampleEncoding encoding;  // None: not measurable
    uint16_t containerBytes, validBits;
};

constexpr auto kInt = SampleEncoding::Integer;
constexpr auto kFloat = SampleEncoding::Float;
constexpr auto kNone = SampleEncoding::None;

const LayoutCase kCases[] = {
    {"pcm8_mono", kInt, TestFormat::Pcm(1, 8, 48000), 0, kInt, 1, 8},
    {"pcm16_stereo", kInt, TestFormat::Pcm(2, 16, 48000), 0, kInt, 2, 16},
    {"pcm16_without_cbsize", kInt, TestFormat::Pcm(2, 16, 48000), 16, kInt, 2, 16},
    {"pcm24", kInt, TestFormat::Pcm(2, 24, 48000), 0, kInt, 3, 24},
    {"pcm32", kInt, TestFormat::Pcm(8, 32, 48000), 0, kInt, 4, 32},
    {"float32", kFloat, TestFormat::Float(2, 32, 48000), 0, kFloat, 4, 32},
    {"float64", kFloat, TestFormat::Float(1, 64, 48000), 0, kFloat, 8, 64},
    {"ext_pcm24_in_32", kInt, TestFormat::Pcm(2, 32, 48000).Extensible(24), 0, kInt, 4, 24},
    {"ext_pcm16", kInt, TestFormat::Pcm(6, 16, 48000).Extensible(), 0, kInt, 2, 16},
    {"ext_pcm_valid_0_is_whole", kInt, TestFormat::Pcm(2, 16, 48000).Extensible(0), 0, kInt, 2, 16},
    {"ext_float32", kFloat, TestFormat::Float(2, 32, 48000).Extensible(), 0, kFloat, 4, 32},
    {"ext_float64", kFloat, TestFormat::Float(2, 64, 48000).Extensible(), 0, kFloat, 8, 64},
    // Refused.
    {"subtype_float_tag_pcm", kFloat, TestFormat::Pcm(2, 16, 48000), 0, kNone, 0, 0},
    {"subtype_pcm_tag_float", kInt, TestFormat::Float(2, 32, 48000), 0, kNone, 0, 0},
    {"subtype_pcm_ext_float", kInt, TestFormat::Float(2, 32, 48000).Extensible(), 0, kNone, 0, 0},
    {"subtype_other", kNone, TestFormat::Pcm(2, 16, 48000), 0, kNone, 0, 0},
    {"pcm12_plain", kInt, TestFormat::Pcm(1, 12, 48000), 0, kNone, 0, 0},
    {"pcm16_block_too_long", kInt, TestFormat::Pcm(2, 16, 48000).BlockAlign(6), 0, kNone, 0, 0},
    {"pcm16_block_too_short", kInt, TestFormat::Pcm(2, 16, 48000).BlockAlign(2), 0, kNone, 0, 0},
    {"no_channels", kInt, TestFormat::Pcm(0, 16, 48000), 0, kNone, 0, 0},
    {"float16", kFloat, TestFormat::Float(1, 16, 48000), 0, kNone, 0, 0},
    {"pcm40", kInt, TestFormat::Pcm(1, 40, 48000), 0, kNone, 0, 0},
    {"ext_short_cbsize", kInt, TestFormat::Pcm(2, 16, 48000).Extensible().CbSize(21), 0, kNone, 0, 0},
    {"ext_block_cut", kInt, TestFormat::Pcm(2, 16, 48000).Extensible(), 39, kNone, 0, 0},
    {"ext_valid_beyond_container", kInt, TestFormat::Pcm(2, 16, 48000).Extensible(17), 0, kNone, 0, 0},
    {"ext_float_valid_24", kFloat, TestFormat::Float(2, 32, 48000).Extensible(24), 0, kNone, 0, 0},
    {"ext_unknown_subformat", kInt, TestFormat(0x55, 2, 16, 48000).Extensible(16), 0, kNone, 0, 0},
    {"adpcm", kInt, TestFormat(2, 2, 4, 48000).BlockAlign(4), 0, kNone, 0, 0},
    {"header_cut", kInt, TestFormat::Pcm(2, 16, 48000), 15, kNone, 0, 0},
};

class SampleLayouts : public ::testing::TestWithParam<LayoutCase>
{
};

TEST_P(SampleLayouts, ReadTheBlock)
{
    const LayoutCase &c = GetParam();
    std::vector<uint8_t> bytes = c.block.Bytes();
    if (c.cut != 0)
        bytes.resize(c.cut);
    const CSampleLayout layout = CSampleLayout::FromWaveFormat(c.declared, bytes.data(), bytes.size());
    EXPECT_EQ(layout.Encoding(), c.encoding);
    EXPECT_EQ(layout.Measurable(), c.encoding != kNone);
    if (!layout.Measurable())
        return;
    EXPECT_EQ(layout.Channels(), c.block.Channels());
    EXPECT_EQ(layout.BlockAlign(), c.block.BlockAlign());
    EXPECT_EQ(layout.ContainerBytes(), c.containerBytes);
    EXPECT_EQ(layout.ValidBits(), c.validBits);
}

INSTANTIATE_TEST_SUITE_P(Blocks, SampleLayouts, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<LayoutCase> &info) { return std::string(info.param.name); });

TEST(SampleLayout, NullBlockIsNotMeasurable)
{
    EXPECT_FALSE(CSampleLayout::FromWaveFormat(kInt, nullptr, 40).Measurable());
}

TEST(SampleLayout, FramesReadAlikeOnlyWhenEveryPropertyAgrees)
{
    const CSampleLayout s16 = CSampleLayout::Make(kInt, 2, 2, 16);
    EXPECT_TRUE(s16.ReadsLike(CSampleLayout::Make(kInt, 2, 2, 16)));
    EXPECT_FALSE(s16.ReadsLike(CSampleLayout::Make(kInt, 1, 2, 16)));
    EXPECT_FALSE(s16.ReadsLike(CSampleLayout::Make(kInt, 2, 2, 12)));
    EXPECT_FALSE(CSampleLayout::Make(kInt, 2, 4, 32).ReadsLike(CSampleLayout::Make(kFloat, 2, 4, 32)));
    EXPECT_FALSE(CSampleLayout::Make(kInt, 2, 4, 24).ReadsLike(CSampleLayout::Make(kInt, 2, 4, 32)));
    EXPECT_TRUE(CSampleLayout{}.ReadsLike(CSampleLayout{}));
}

} // namespace
