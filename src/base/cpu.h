// What the host processor offers, asked once. Code built for AVX2 is chosen
// one way throughout: the function is marked AFTERIMAGE_AVX2 (only it is
// compiled for AVX2) and called only when HasAvx2() says so; the plain form
// beside it gives the same results everywhere else.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#define AFTERIMAGE_X86 1
#define AFTERIMAGE_AVX2 __attribute__((target("avx2")))
#else
#define AFTERIMAGE_X86 0
#define AFTERIMAGE_AVX2
#endif

namespace platform {

inline bool HasAvx2() {
#if AFTERIMAGE_X86
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
#else
    return false;
#endif
}

}  // namespace platform
