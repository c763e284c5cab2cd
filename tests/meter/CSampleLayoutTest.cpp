// Which wave format blocks the statistics measure, and how their frames read.
#include "meter/core/CSampleLayout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

void Put16(std::vector<uint8_t> &out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t> &out, uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

struct Block
{
    uint16_t tag, channels, blockAlign, bits;
    // Extensible only: valid bits and the sub-format's first field.
    uint16_t validBits = 0;
    uint32_t subFormat = 0;
    uint16_t cbSize = 0;
};

std::vector<uint8_t> Bytes(const Block &b)
{
    std::vector<uint8_t> out;
    Put16(out, b.tag);
    Put16(out, b.channels);
    Put32(out, 48000);
    Put32(out, 48000u * b.blockAlign);
    Put16(out, b.blockAlign);
    Put16(out, b.bits);
    Put16(out, b.cbSize);
    if (b.tag == 0xFFFE) {
        Put16(out, b.validBits);
        Put32(out, 3);  // channel mask
        Put32(out, b.subFormat);
        Put16(out, 0x0000);
        Put16(out, 0x0010);
        for (uint8_t byte : {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71})
            out.push_back(byte);
    }
    return out;
}

struct LayoutCase
{
    const char *name;
    SampleEncoding declared;
    Block block;
    size_t cut;  // bytes of the block given (0: all)
    SampleEncoding encoding;  // None: not measurable
    uint16_t containerBytes, validBits;
};

constexpr auto kInt = SampleEncoding::Integer;
constexpr auto kFloat = SampleEncoding::Float;
constexpr auto kNone = SampleEncoding::None;

const LayoutCase kCases[] = {
    {"pcm8_mono", kInt, {1, 1, 1, 8}, 0, kInt, 1, 8},
    {"pcm16_stereo", kInt, {1, 2, 4, 16}, 0, kInt, 2, 16},
    {"pcm16_without_cbsize", kInt, {1, 2, 4, 16}, 16, kInt, 2, 16},
    {"pcm24", kInt, {1, 2, 6, 24}, 0, kInt, 3, 24},
    {"pcm32", kInt, {1, 8, 32, 32}, 0, kInt, 4, 32},
    {"float32", kFloat, {3, 2, 8, 32}, 0, kFloat, 4, 32},
    {"float64", kFloat, {3, 1, 8, 64}, 0, kFloat, 8, 64},
    {"ext_pcm24_in_32", kInt, {0xFFFE, 2, 8, 32, 24, 1, 22}, 0, kInt, 4, 24},
    {"ext_pcm16", kInt, {0xFFFE, 6, 12, 16, 16, 1, 22}, 0, kInt, 2, 16},
    {"ext_pcm_valid_0_is_whole", kInt, {0xFFFE, 2, 4, 16, 0, 1, 22}, 0, kInt, 2, 16},
    {"ext_float32", kFloat, {0xFFFE, 2, 8, 32, 32, 3, 22}, 0, kFloat, 4, 32},
    {"ext_float64", kFloat, {0xFFFE, 2, 16, 64, 64, 3, 22}, 0, kFloat, 8, 64},
    // Refused.
    {"subtype_float_tag_pcm", kFloat, {1, 2, 4, 16}, 0, kNone, 0, 0},
    {"subtype_pcm_tag_float", kInt, {3, 2, 8, 32}, 0, kNone, 0, 0},
    {"subtype_pcm_ext_float", kInt, {0xFFFE, 2, 8, 32, 32, 3, 22}, 0, kNone, 0, 0},
    {"subtype_other", kNone, {1, 2, 4, 16}, 0, kNone, 0, 0},
    {"pcm12_plain", kInt, {1, 1, 2, 12}, 0, kNone, 0, 0},
    {"pcm16_block_too_long", kInt, {1, 2, 6, 16}, 0, kNone, 0, 0},
    {"pcm16_block_too_short", kInt, {1, 2, 2, 16}, 0, kNone, 0, 0},
    {"no_channels", kInt, {1, 0, 0, 16}, 0, kNone, 0, 0},
    {"float16", kFloat, {3, 1, 2, 16}, 0, kNone, 0, 0},
    {"pcm40", kInt, {1, 1, 5, 40}, 0, kNone, 0, 0},
    {"ext_short_cbsize", kInt, {0xFFFE, 2, 4, 16, 16, 1, 21}, 0, kNone, 0, 0},
    {"ext_block_cut", kInt, {0xFFFE, 2, 4, 16, 16, 1, 22}, 39, kNone, 0, 0},
    {"ext_valid_beyond_container", kInt, {0xFFFE, 2, 4, 16, 17, 1, 22}, 0, kNone, 0, 0},
    {"ext_float_valid_24", kFloat, {0xFFFE, 2, 8, 32, 24, 3, 22}, 0, kNone, 0, 0},
    {"ext_unknown_subformat", kInt, {0xFFFE, 2, 4, 16, 16, 0x55, 22}, 0, kNone, 0, 0},
    {"adpcm", kInt, {2, 2, 4, 4}, 0, kNone, 0, 0},
    {"header_cut", kInt, {1, 2, 4, 16}, 15, kNone, 0, 0},
};

class SampleLayouts : public ::testing::TestWithParam<LayoutCase>
{
};

TEST_P(SampleLayouts, ReadTheBlock)
{
    const LayoutCase &c = GetParam();
    std::vector<uint8_t> bytes = Bytes(c.block);
    if (c.cut != 0)
        bytes.resize(c.cut);
    const CSampleLayout layout = CSampleLayout::FromWaveFormat(c.declared, bytes.data(), bytes.size());
    EXPECT_EQ(layout.Encoding(), c.encoding);
    EXPECT_EQ(layout.Measurable(), c.encoding != kNone);
    if (!layout.Measurable())
        return;
    EXPECT_EQ(layout.Channels(), c.block.channels);
    EXPECT_EQ(layout.BlockAlign(), c.block.blockAlign);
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
