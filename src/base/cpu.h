// What the host processor offers, asked once. Code built for a wider vector
// unit is chosen one way throughout: the function is marked AFTERIMAGE_AVX2
// or AFTERIMAGE_AVX512 (only it is compiled for that unit) and called only
// when HasAvx2() or HasAvx512() says so; the plain form beside it gives the
// same results everywhere else. The choice is a plain test at the call, not
// a resolver run by the dynamic loader, so it is safe before any sanitizer's
// run-time has started.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#define AFTERIMAGE_X86 1
#define AFTERIMAGE_AVX2 __attribute__((target("avx2")))
#define AFTERIMAGE_AVX512 __attribute__((target("avx512f")))
#else
#define AFTERIMAGE_X86 0
#define AFTERIMAGE_AVX2
#define AFTERIMAGE_AVX512
#endif

namespace platform {

// The widest build the choosers may take: SIMD_AVX512 (all the processor
// has) unless a test lowers it to check a narrower build against the wider
// ones. Set it only while no other thread is choosing.
enum SimdBuild { SIMD_PLAIN = 0, SIMD_AVX2 = 1, SIMD_AVX512 = 2 };
inline int simd_limit = SIMD_AVX512;

inline bool HasAvx2() {
#if AFTERIMAGE_X86
    static const bool has = __builtin_cpu_supports("avx2");
    return has && simd_limit >= SIMD_AVX2;
#else
    return false;
#endif
}

// AVX-512 Foundation, with the operating system saving its registers (the
// compiler's check asks for both).
inline bool HasAvx512() {
#if AFTERIMAGE_X86
    static const bool has = __builtin_cpu_supports("avx512f");
    return has && simd_limit >= SIMD_AVX512;
#else
    return false;
#endif
}

}  // namespace platform
