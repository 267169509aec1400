// The register records the program uses for software interrupts: the
// protected-mode registers and the DPMI real-mode call structure.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// The 32-bit general registers a software interrupt takes and returns, and
// the carry flag.
struct CpuRegs {
    uint32_t eax = 0;
    uint32_t ebx = 0;
    uint32_t ecx = 0;
    uint32_t edx = 0;
    uint32_t esi = 0;
    uint32_t edi = 0;
    bool carry = false;
};

// The real-mode register structure of DPMI 0300h (50 bytes, in the DPMI 0.9
// field order). The host reads the registers from it, runs the real-mode
// interrupt and writes the registers back.
struct RealModeCall {
    uint32_t edi = 0;
    uint32_t esi = 0;
    uint32_t ebp = 0;
    uint32_t reserved = 0;
    uint32_t ebx = 0;
    uint32_t edx = 0;
    uint32_t ecx = 0;
    uint32_t eax = 0;
    uint16_t flags = 0;  // bit 0: carry
    uint16_t es = 0;
    uint16_t ds = 0;
    uint16_t fs = 0;
    uint16_t gs = 0;
    uint16_t ip = 0;
    uint16_t cs = 0;
    uint16_t sp = 0;  // 0 with ss 0: the host supplies the real-mode stack
    uint16_t ss = 0;
};
static_assert(offsetof(RealModeCall, eax) == 0x1C && offsetof(RealModeCall, ss) == 0x30);

}  // namespace platform
