#include "platform/ipp/ByteOps.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <immintrin.h>

namespace trv7ipp {
namespace {

void PortableZero(void *dst, size_t n) { std::memset(dst, 0, n); }
void PortableCopy(void *dst, const void *src, size_t n) { std::memcpy(dst, src, n); }
void PortableMove(void *dst, const void *src, size_t n) { std::memmove(dst, src, n); }

// Each vector variant is the same kernel compiled for its instruction set.
// The target attribute goes on every function of a variant (GCC and clang
// both honour it, where clang ignores GCC's target pragma); MSVC's own
// compiler needs none to use the intrinsics.
#if defined(__GNUC__) || defined(__clang__)
#define TRV7_VARIANT_TARGET(isa) __attribute__((target(isa)))
#else
#define TRV7_VARIANT_TARGET(isa)
#endif

namespace sse2 {
#define TRV7_KERNEL TRV7_VARIANT_TARGET("sse2")
using Vec = __m128i;
TRV7_KERNEL inline Vec Load(const unsigned char *p) { return _mm_loadu_si128(reinterpret_cast<const Vec *>(p)); }
TRV7_KERNEL inline void Store(unsigned char *p, Vec v) { _mm_storeu_si128(reinterpret_cast<Vec *>(p), v); }
TRV7_KERNEL inline Vec SetZero() { return _mm_setzero_si128(); }
#include "platform/ipp/ByteOpsKernel.inc"
#undef TRV7_KERNEL
} // namespace sse2

namespace avx {
#define TRV7_KERNEL TRV7_VARIANT_TARGET("avx")
using Vec = __m256i;
TRV7_KERNEL inline Vec Load(const unsigned char *p) { return _mm256_loadu_si256(reinterpret_cast<const Vec *>(p)); }
TRV7_KERNEL inline void Store(unsigned char *p, Vec v) { _mm256_storeu_si256(reinterpret_cast<Vec *>(p), v); }
TRV7_KERNEL inline Vec SetZero() { return _mm256_setzero_si256(); }
#include "platform/ipp/ByteOpsKernel.inc"
#undef TRV7_KERNEL
} // namespace avx

bool AlwaysSupported() { return true; }
bool HasSse2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse2");
}
bool HasAvx()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx");
}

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

const VariantEntry *FindEntry(Variant variant)
{
    for (const auto &entry : kVariants) {
        if (entry.variant == variant)
            return &entry;
    }
    return nullptr;
}

std::atomic<const VariantEntry *> s_active{&kVariants[0]};

const ByteOps &Active() { return s_active.load(std::memory_order_acquire)->ops; }

} // namespace

void Zero(void *dst, size_t n) noexcept
{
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
    for (const auto &entry : kVariants) {
        if (entry.supported())
            best = &entry;
    }
    s_active.store(best, std::memory_order_release);
}

} // namespace trv7ipp
