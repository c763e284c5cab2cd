/*
 * Sends each byte primitive through the function table of the active variant. kVariants pairs each
 * variant with its support test and its three functions, s_active points at one of those entries,
 * and SelectBestVariant moves that pointer to suit the processor. Until then the portable
 * functions, built on the C library, serve the calls.
 */
#include "platform/ipp/ByteOps.h"

#include "platform/ipp/CpuFeatures.h"
#include "platform/ipp/TargetRegion.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <immintrin.h>

namespace trv7ipp {
namespace {

void PortableZero(void *dst, size_t n) { std::memset(dst, 0, n); }
void PortableCopy(void *dst, const void *src, size_t n) { std::memcpy(dst, src, n); }
void PortableMove(void *dst, const void *src, size_t n) { std::memmove(dst, src, n); }

// Each vector variant is the same kernel built for its instruction set
// (TargetRegion.h).
TRV7_TARGET_SSE2_BEGIN
namespace sse2 {
using Vec = __m128i;
// The unaligned forms are used, so the address need not be a multiple of 16.
inline Vec Load(const unsigned char *p) { return _mm_loadu_si128(reinterpret_cast<const Vec *>(p)); }
inline void Store(unsigned char *p, Vec v) { _mm_storeu_si128(reinterpret_cast<Vec *>(p), v); }
inline Vec SetZero() { return _mm_setzero_si128(); }
#include "platform/ipp/ByteOpsKernel.inc"
} // namespace sse2
TRV7_TARGET_END

TRV7_TARGET_AVX_BEGIN
namespace avx {
using Vec = __m256i;
// Loading, storing and zeroing 256-bit integers needs AVX but not AVX2, so HasAvx is enough of a
// test for these helpers.
inline Vec Load(const unsigned char *p) { return _mm256_loadu_si256(reinterpret_cast<const Vec *>(p)); }
inline void Store(unsigned char *p, Vec v) { _mm256_storeu_si256(reinterpret_cast<Vec *>(p), v); }
inline Vec SetZero() { return _mm256_setzero_si256(); }
#include "platform/ipp/ByteOpsKernel.inc"
} // namespace avx
TRV7_TARGET_END

bool AlwaysSupported() { return true; }
bool HasSse2() { return ProcessorFeatures().sse2; }
bool HasAvx() { return ProcessorFeatures().avx; }

struct VariantEntry
{
    Variant variant;
    bool (*supported)();
    ByteOps ops;
};

// Best variant last.
const VariantEntry kVariants[] = {
    {Variant::Portable, AlwaysSupported, {PortableZero, PortableCopy, PortableMove}},
    {Variant::Sse2, HasSse2, {sse2::ZeroBytes, sse2::CopyBytes, sse2::MoveBytes}},
    {Variant::Avx, HasAvx, {avx::ZeroBytes, avx::CopyBytes, avx::MoveBytes}},
};

// Null for a value outside the table, which the callers below check before use.
const VariantEntry *FindEntry(Variant variant)
{
    for (const auto &entry : kVariants) {
        if (entry.variant == variant)
            return &entry;
    }
    return nullptr;
}

// Starts at the portable entry, so calls made before SelectBestVariant find a usable table.
std::atomic<const VariantEntry *> s_active{&kVariants[0]};

const ByteOps &Active() { return s_active.load(std::memory_order_acquire)->ops; }

} // namespace

void Zero(void *dst, size_t n) noexcept
{
    // A zero length returns before the pointer is used, so dst may then be null; Copy and Move do
    // the same.
    if (n != 0)
        Active().zero(dst, n);
}

void Copy(void *dst, const void *src, size_t n) noexcept
{
    if (n != 0)
        Active().copy(dst, src, n);
}

void Move(void *dst, const void *src, size_t n) noexcept
{
    if (n != 0)
        Active().move(dst, src, n);
}

bool IsVariantSupported(Variant variant) noexcept
{
    const VariantEntry *entry = FindEntry(variant);
    return entry != nullptr && entry->supported();
}

const ByteOps *VariantOps(Variant variant) noexcept
{
    const VariantEntry *entry = FindEntry(variant);
    return entry != nullptr && entry->supported() ? &entry->ops : nullptr;
}

Variant ActiveVariant() noexcept { return s_active.load(std::memory_order_acquire)->variant; }

void SelectBestVariant() noexcept
{
    const VariantEntry *best = &kVariants[0];
    // Later supported entries replace earlier ones, so the table order decides: with SSE2 but no
    // AVX the loop ends on Sse2.
    for (const auto &entry : kVariants) {
        if (entry.supported())
            best = &entry;
    }
    s_active.store(best, std::memory_order_release);
}

} // namespace trv7ipp
