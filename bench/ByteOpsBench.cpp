// Throughput of each variant of the byte primitives, and of the work buffer
// operations built on them, at the block sizes the library uses.
#include <cstdio>
#include <vector>
#include <windows.h>

#include "platform/ipp/AlignedAlloc.h"
#include "platform/ipp/ByteOps.h"

namespace {

double Seconds(LARGE_INTEGER start, LARGE_INTEGER end)
{
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return double(end.QuadPart - start.QuadPart) / double(f.QuadPart);
}

template <typename Op>
double GigabytesPerSecond(size_t size, Op op)
{
    const size_t rounds = size < 4096 ? 2000000 / (size / 64 + 1) : (256u << 20) / size;
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    for (size_t i = 0; i < rounds; ++i)
        op();
    QueryPerformanceCounter(&end);
    return double(size) * double(rounds) / Seconds(start, end) / 1e9;
}

} // namespace

int main()
{
    using trv7ipp::Variant;
    const struct
    {
        Variant variant;
        const char *name;
    } variants[] = {{Variant::Portable, "portable"}, {Variant::Sse2, "sse2"}, {Variant::Avx, "avx"}};
    const size_t sizes[] = {64, 260 * 2, 4096, 65536, 1 << 20};

    const size_t largest = 1 << 20;
    auto *a = static_cast<unsigned char *>(trv7ipp::Malloc(largest + 64));
    auto *b = static_cast<unsigned char *>(trv7ipp::Malloc(largest + 64));
    if (a == nullptr || b == nullptr)
        return 1;

    std::printf("%-9s %8s %10s %10s %10s %14s\n", "variant", "bytes", "zero GB/s", "copy GB/s",
                "move GB/s", "move-1 GB/s");
    for (const auto &v : variants) {
        const trv7ipp::ByteOps *ops = trv7ipp::VariantOps(v.variant);
        if (ops == nullptr) {
            std::printf("%-9s not supported\n", v.name);
            continue;
        }
        for (size_t size : sizes) {
            const double zero = GigabytesPerSecond(size, [&] { ops->zero(a, size); });
            const double copy = GigabytesPerSecond(size, [&] { ops->copy(b, a, size); });
            const double move = GigabytesPerSecond(size, [&] { ops->move(a, a + 32, size); });
            const double overlap = GigabytesPerSecond(size, [&] { ops->move(a + 1, a, size); });
            std::printf("%-9s %8u %10.2f %10.2f %10.2f %14.2f\n", v.name, unsigned(size), zero, copy,
                        move, overlap);
        }
    }
    trv7ipp::Free(a);
    trv7ipp::Free(b);
    return 0;
}
