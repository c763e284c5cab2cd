#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/ipp/ByteOps.h"
#include "platform/ipp/Core.h"

namespace {

using trv7ipp::ByteOps;
using trv7ipp::Variant;

std::vector<unsigned char> Pattern(size_t n)
{
    std::vector<unsigned char> bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<unsigned char>(i * 37 + 11);
    return bytes;
}

// Lengths around every vector width, at every misalignment of a 32-byte line.
const size_t kLengths[] = {0, 1, 2, 15, 16, 17, 31, 32, 33, 63, 64, 65, 100, 257};
constexpr size_t kOffsets = 33;
constexpr size_t kGuard = 40;

class ByteOpsVariant : public ::testing::TestWithParam<Variant>
{
protected:
    void SetUp() override
    {
        ops = trv7ipp::VariantOps(GetParam());
        if (ops == nullptr)
            GTEST_SKIP() << "processor cannot run this variant";
    }
    const ByteOps *ops = nullptr;
};

TEST_P(ByteOpsVariant, ZeroClearsExactlyTheRange)
{
    for (size_t n : kLengths) {
        for (size_t off = 0; off < kOffsets; ++off) {
            auto buf = Pattern(n + off + kGuard);
            auto expected = buf;
            std::memset(expected.data() + off, 0, n);
            ops->zero(buf.data() + off, n);
            ASSERT_EQ(expected, buf) << "n=" << n << " off=" << off;
        }
    }
}

TEST_P(ByteOpsVariant, CopyWritesExactlyTheRange)
{
    for (size_t n : kLengths) {
        for (size_t off = 0; off < kOffsets; ++off) {
            const auto src = Pattern(n + kOffsets);
            std::vector<unsigned char> dst(n + off + kGuard, 0xEE);
            auto expected = dst;
            std::memcpy(expected.data() + off, src.data() + (kOffsets - 1 - off), n);
            ops->copy(dst.data() + off, src.data() + (kOffsets - 1 - off), n);
            ASSERT_EQ(expected, dst) << "n=" << n << " off=" << off;
        }
    }
}

TEST_P(ByteOpsVariant, MoveMatchesMemmoveForOverlapInBothDirections)
{
    const ptrdiff_t shifts[] = {-65, -33, -32, -17, -16, -1, 0, 1, 15, 16, 31, 32, 33, 64};
    for (size_t n : kLengths) {
        for (ptrdiff_t shift : shifts) {
            const size_t base = 80;
            auto buf = Pattern(n + 2 * base + kGuard);
            auto expected = buf;
            unsigned char *src = buf.data() + base;
            std::memmove(expected.data() + base + shift, expected.data() + base, n);
            ops->move(src + shift, src, n);
            ASSERT_EQ(expected, buf) << "n=" << n << " shift=" << shift;
        }
    }
}

std::string VariantName(const ::testing::TestParamInfo<Variant> &info)
{
    static const char *const kNames[] = {"Portable", "Sse2", "Avx"};
    return kNames[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(AllVariants, ByteOpsVariant,
                         ::testing::Values(Variant::Portable, Variant::Sse2, Variant::Avx),
                         VariantName);

TEST(ByteOps, PortableAlwaysRuns)
{
    EXPECT_TRUE(trv7ipp::IsVariantSupported(Variant::Portable));
    EXPECT_NE(nullptr, trv7ipp::VariantOps(Variant::Portable));
}

TEST(ByteOps, StaticInitSelectsTheBestSupportedVariant)
{
    Variant best = Variant::Portable;
    for (Variant v : {Variant::Sse2, Variant::Avx}) {
        if (trv7ipp::IsVariantSupported(v))
            best = v;
    }
    EXPECT_EQ(0, trv7ipp::StaticInit());
    EXPECT_EQ(best, trv7ipp::ActiveVariant());
    EXPECT_EQ(0, trv7ipp::StaticInit()) << "a second initialisation changes nothing";
    EXPECT_EQ(best, trv7ipp::ActiveVariant());

    // The dispatching entry points now run the selected variant.
    auto buf = Pattern(100);
    auto expected = buf;
    std::memmove(expected.data() + 3, expected.data(), 90);
    trv7ipp::Move(buf.data() + 3, buf.data(), 90);
    EXPECT_EQ(expected, buf);
    trv7ipp::Copy(buf.data(), expected.data() + 50, 50);
    EXPECT_EQ(0, std::memcmp(buf.data(), expected.data() + 50, 50));
    trv7ipp::Zero(buf.data(), 100);
    EXPECT_EQ(std::vector<unsigned char>(100, 0), buf);
}

TEST(ByteOps, ZeroLengthCallsTouchNothingEvenWithNullPointers)
{
    trv7ipp::Zero(nullptr, 0);
    trv7ipp::Copy(nullptr, nullptr, 0);
    trv7ipp::Move(nullptr, nullptr, 0);
}

} // namespace
