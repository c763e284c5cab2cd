// How one sample of each container the meter reads becomes a number: the
// one place that knows a container's size, its zero point and its range.
// Both kernels, the levels' and the statistics', are instantiated over these
// traits; a new sample format is a new entry here, and the kernel that
// measures it. Platform-neutral.
#pragma once

#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <type_traits>

// Inlined into every variant of a kernel, also one built for another
// instruction set than the default (the helpers are built with the default).
#if defined(__GNUC__) || defined(__clang__)
#define TRV7_SAMPLE_INLINE inline __attribute__((always_inline))
#else
#define TRV7_SAMPLE_INLINE inline
#endif

namespace trv7samples {

constexpr bool kLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

// A container's bytes, little-endian as a wave file stores them, as T: on
// a little-endian processor a plain load, which a conversion to double can
// share.
template <class T>
TRV7_SAMPLE_INLINE T LoadLittleEndian(const uint8_t *p) noexcept
{
    static_assert(kLittleEndian || std::is_integral_v<T>, "floats are read on little-endian processors");
    T v;
    if constexpr (kLittleEndian) {
        __builtin_memcpy(&v, p, sizeof v);
    } else {
        std::make_unsigned_t<T> u = 0;
        for (size_t i = sizeof v; i-- != 0;)
            u = static_cast<std::make_unsigned_t<T>>(u << 8 | p[i]);
        v = static_cast<T>(u);
    }
    return v;
}

TRV7_SAMPLE_INLINE uint32_t Magnitude(int32_t v) noexcept
{
    return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
}

// Integer containers of kBytes bytes. Read gives the sample sign-extended
// and centred on 0; kMaxMagnitude is the largest Magnitude a sample can
// have. LevelSum and BlockSum are the narrowest sums of magnitudes that the
// level kernel's runs and the statistics kernel's blocks can keep before
// they fold them into 64 bits; kLevelScale puts the level of a container on
// the reported scale.
template <size_t Bytes, class LevelSumType, class BlockSumType>
struct IntegerContainer
{
    using LevelSum = LevelSumType;
    using BlockSum = BlockSumType;
    static constexpr size_t kBytes = Bytes;
    static constexpr uint32_t kMaxMagnitude = uint32_t{1} << (8 * Bytes - 1);
    static constexpr uint32_t kLevelScale = 1;
};

// Eight-bit PCM is unsigned: kZero, 128, is silence.
struct U8 : IntegerContainer<1, uint32_t, uint32_t>
{
    static constexpr uint8_t kZero = 0x80;
    static constexpr uint32_t kLevelScale = 256;
    static TRV7_SAMPLE_INLINE int32_t Read(const uint8_t *p) noexcept { return int32_t{p[0]} - kZero; }
};

struct S16 : IntegerContainer<2, uint32_t, uint32_t>
{
    // Put together from its bytes, not loaded: GCC vectorises the level
    // kernel's stereo walk several times better so.
    static TRV7_SAMPLE_INLINE int32_t Read(const uint8_t *p) noexcept
    {
        return static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8));
    }
};

struct S24 : IntegerContainer<3, uint32_t, uint64_t>
{
    static TRV7_SAMPLE_INLINE int32_t Read(const uint8_t *p) noexcept
    {
        const uint32_t u = uint32_t{p[0]} << 8 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 24;
        return static_cast<int32_t>(u) >> 8;
    }
};

struct S32 : IntegerContainer<4, uint64_t, uint64_t>
{
    static TRV7_SAMPLE_INLINE int32_t Read(const uint8_t *p) noexcept { return LoadLittleEndian<int32_t>(p); }
};

// IEEE 754 containers, read as doubles. kCap is the largest magnitude that
// counts as it is; kScaled says that squares can leave the double range, as
// those of doubles do at both ends (those of every finite float fit).
struct F32
{
    static constexpr size_t kBytes = 4;
    static constexpr double kCap = FLT_MAX;  // every finite value
    static constexpr bool kScaled = false;
    static TRV7_SAMPLE_INLINE double Read(const uint8_t *p) noexcept
    {
        return static_cast<double>(LoadLittleEndian<float>(p));
    }
};

struct F64
{
    static constexpr size_t kBytes = 8;
    static constexpr double kCap = 18446744073709551616.0;  // 2^64
    static constexpr bool kScaled = true;
    static TRV7_SAMPLE_INLINE double Read(const uint8_t *p) noexcept { return LoadLittleEndian<double>(p); }
};

// The byte that fills frames of this depth where no audio is: 8-bit PCM is
// unsigned, every other depth signed.
constexpr uint8_t SilenceFor(uint16_t bitsPerSample) noexcept
{
    return bitsPerSample == 8 ? U8::kZero : 0x00;
}

} // namespace trv7samples
