/*
 * Asks the compiler's run-time support about each instruction set, once per process; with another
 * compiler or processor family the flags keep their default of false.
 */
#include "platform/ipp/CpuFeatures.h"

namespace trv7ipp {
namespace {

CpuFeatures Query() noexcept
{
    CpuFeatures f;
#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
    __builtin_cpu_init();
    f.mmx = __builtin_cpu_supports("mmx");
    f.sse = __builtin_cpu_supports("sse");
    f.sse2 = __builtin_cpu_supports("sse2");
    f.sse3 = __builtin_cpu_supports("sse3");
    f.ssse3 = __builtin_cpu_supports("ssse3");
    f.avx = __builtin_cpu_supports("avx");
    f.avx2 = __builtin_cpu_supports("avx2");
#endif
    return f;
}

} // namespace

const CpuFeatures &ProcessorFeatures() noexcept
{
    // A function-local static, so Query runs once even when several threads get here together.
    static const CpuFeatures features = Query();
    return features;
}

} // namespace trv7ipp
