// The one way a processor-specific variant is built: its kernel body, a
// .inc file, is included inside a namespace of its own between
// TRV7_TARGET_<SET>_BEGIN and TRV7_TARGET_END, which build every function
// declared there for that instruction set; the variant to run is chosen
// once, by what ProcessorFeatures() (CpuFeatures.h) answers. GCC and clang
// each have their own pragma for such a region (clang ignores GCC's target
// pragma); MSVC needs none to use the intrinsics.
#pragma once

#if defined(__clang__)
#define TRV7_TARGET_SSE2_BEGIN \
    _Pragma("clang attribute push(__attribute__((target(\"sse2\"))), apply_to = function)")
#define TRV7_TARGET_AVX_BEGIN \
    _Pragma("clang attribute push(__attribute__((target(\"avx\"))), apply_to = function)")
#define TRV7_TARGET_AVX2_BEGIN \
    _Pragma("clang attribute push(__attribute__((target(\"avx2\"))), apply_to = function)")
#define TRV7_TARGET_END _Pragma("clang attribute pop")
#elif defined(__GNUC__)
#define TRV7_TARGET_SSE2_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"sse2\")")
#define TRV7_TARGET_AVX_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx\")")
#define TRV7_TARGET_AVX2_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define TRV7_TARGET_END _Pragma("GCC pop_options")
#else
#define TRV7_TARGET_SSE2_BEGIN
#define TRV7_TARGET_AVX_BEGIN
#define TRV7_TARGET_AVX2_BEGIN
#define TRV7_TARGET_END
#endif
