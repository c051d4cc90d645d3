// Second builds of the hot loops for x86-64-v3 (AVX2 and FMA), chosen at
// load time on machines that have them, so that the default build still
// runs on any x86-64.  The library is compiled without contraction of
// a*b+c into fused operations, so both builds perform the same IEEE
// operations and give the same bits; only std::fma, which is exactly
// rounded either way, becomes one instruction instead of a library call.
#pragma once

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__)
#define IVRA_SIMD_CLONES __attribute__((target_clones("default", "arch=x86-64-v3")))
#else
#define IVRA_SIMD_CLONES
#endif
