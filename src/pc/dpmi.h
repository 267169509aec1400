// The DOS extender's DPMI 0.9 services, as far as the program uses them:
// 0100h/0101h conventional-memory blocks, 0300h real-mode interrupt
// simulation (interrupt 10h reaches the video BIOS), 0800h/0801h
// physical-address mapping. Called as interrupt 31h with the registers of a
// CpuRegs record; results come back in it the way the DPMI host leaves them,
// carry set on failure with the DPMI error code in AX.
//
// The register records are cpu_regs.h. A real-mode interrupt reaches the
// handler set for its vector (the video BIOS sets 10h); the others return
// the registers unchanged, as an IRET would.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "pc/cpu_regs.h"

namespace platform {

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
// The real-mode handlers stay.
void ResetDpmi();

// What DPMI 0300h runs for interrupt `vector` (null: nothing, an IRET).
using RealModeHandler = void (*)(RealModeCall& call);
void SetRealModeHandler(uint8_t vector, RealModeHandler handler);

}  // namespace platform
