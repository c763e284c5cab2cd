// Byte primitives zero, copy and move, with one portable variant and
// processor-specific variants chosen once by StaticInit().
#pragma once

#include <cstddef>

namespace trv7ipp {

enum class Variant { Portable, Sse2, Avx };

struct ByteOps
{
    void (*zero)(void *dst, size_t n);
    void (*copy)(void *dst, const void *src, size_t n);
    // The ranges may overlap.
    void (*move)(void *dst, const void *src, size_t n);
};

void Zero(void *dst, size_t n) noexcept;
void Copy(void *dst, const void *src, size_t n) noexcept;
void Move(void *dst, const void *src, size_t n) noexcept;

bool IsVariantSupported(Variant variant) noexcept;
// The table of one variant, whether or not it is the active one; null when
// the processor cannot run it.
const ByteOps *VariantOps(Variant variant) noexcept;
Variant ActiveVariant() noexcept;

// Makes the best variant that the processor supports the active one.
void SelectBestVariant() noexcept;

} // namespace trv7ipp
