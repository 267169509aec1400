// The DOS extender's DPMI 0.9 services, as far as the program uses them:
// 0100h/0101h conventional-memory blocks, 0300h real-mode interrupt
// simulation (interrupt 10h reaches the video BIOS), 0800h/0801h
// physical-address mapping. Called as interrupt 31h with the registers of a
// CpuRegs record; results come back in it the way the DPMI host leaves them,
// carry set on failure with the DPMI error code in AX.
//
// Also owns the register records the program uses for software interrupts.
#pragma once

#include <array>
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

// DPMI function numbers (AX).
constexpr uint16_t DPMI_ALLOCATE_DOS_MEMORY = 0x0100;
constexpr uint16_t DPMI_FREE_DOS_MEMORY = 0x0101;
constexpr uint16_t DPMI_SIMULATE_REAL_MODE_INTERRUPT = 0x0300;
constexpr uint16_t DPMI_MAP_PHYSICAL = 0x0800;
constexpr uint16_t DPMI_FREE_PHYSICAL_MAPPING = 0x0801;

// Interrupt 31h. For 0300h, ES:EDI of the protected-mode call is the address
// of the register structure; here that is `call` (null makes 0300h fail).
void Int31(CpuRegs& regs, RealModeCall* call = nullptr);

// Failure injection and inspection, for tests.
struct DpmiFaults {
    bool refuse_dos_memory = false;  // 0100h fails with "insufficient memory"
    bool refuse_mapping = false;     // 0800h fails
};
extern DpmiFaults dpmi_faults;

// Conventional-memory blocks currently allocated through 0100h.
int DpmiDosBlocksInUse();

// How many 0100h and 0300h calls have been made since the last reset.
extern int dpmi_dos_allocations;
extern int dpmi_real_mode_calls;

// Frees every block and mapping, clears the faults and counters (for tests).
void ResetDpmi();

}  // namespace platform
