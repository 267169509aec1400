// The DPMI host: conventional-memory blocks, real-mode interrupt simulation
// and physical-address mapping.
#include "pc/dpmi.h"

#include "pc/pc_memory.h"

namespace platform {

// Forced refusals: refuse_dos_memory makes every allocation fail, refuse_mapping every physical
// mapping. ResetDpmi puts the defaults back.
DpmiFaults dpmi_faults;
// Both counters go up on entry to their function, before any check, so refused calls count too.
int dpmi_dos_allocations = 0;
int dpmi_real_mode_calls = 0;

namespace {

// DPMI 1.0 error codes, which 0.9 hosts also return in AX.
constexpr uint16_t ERR_UNSUPPORTED = 0x8001;
constexpr uint16_t ERR_INSUFFICIENT_MEMORY = 0x0008;  // the DOS error of 0100h
constexpr uint16_t ERR_INVALID_VALUE = 0x8021;
constexpr uint16_t ERR_INVALID_SELECTOR = 0x8022;
constexpr uint16_t ERR_INVALID_LINEAR = 0x8025;
constexpr uint16_t ERR_LINEAR_UNAVAILABLE = 0x8012;

// Position and length are in paragraphs of 16 bytes, and mean something only while used is set.
struct DosBlock {
    bool used = false;
    uint16_t segment = 0;
    uint16_t paragraphs = 0;
};
constexpr int MAX_DOS_BLOCKS = 16;  // 0100h fails when all slots are taken
std::array<DosBlock, MAX_DOS_BLOCKS> dos_blocks{};

constexpr uint16_t SELECTOR_BASE = 0x0100;  // block i has selector 0x100 + 8*i
// Linear addresses of neighbouring mapping slots lie 16 MiB apart: slot 2 starts at
// LINEAR_MAP_BASE + 0x02000000.
constexpr uint32_t MAPPING_STRIDE = 0x01000000;

// Replaces the low word only: EAX 0x12340100 with ax 0x8021 becomes 0x12348021.
void SetAx(CpuRegs& regs, uint16_t ax) { regs.eax = (regs.eax & 0xFFFF0000u) | ax; }

void Fail(CpuRegs& regs, uint16_t code) {
    SetAx(regs, code);
    regs.carry = true;
}

// Ranges are half-open, so blocks that merely touch, such as 10-14 and 15-19, do not overlap.
bool Overlaps(uint32_t a, uint32_t a_len, uint32_t b, uint32_t b_len) { return a < b + b_len && b < a + a_len; }

// First fit in [DOS_MEMORY_START, DOS_MEMORY_END), in paragraphs. Returns the
// segment, or 0 when no gap is large enough; `largest` gets the largest gap.
uint16_t FindGap(uint32_t paragraphs, uint32_t& largest) {
    largest = 0;
    uint16_t found = 0;
    // seg jumps from edge to edge instead of stepping by one. With a single block 0x10 paragraphs
    // above the start and 0x20 long, the first pass measures a gap of 0x10, the second lands in
    // the block and skips to 0x30, and the third measures the rest. The walk goes on after a fit
    // is found, because largest must cover the whole area.
    for (uint32_t seg = DOS_MEMORY_START / 16; seg < DOS_MEMORY_END / 16;) {
        uint32_t next_used = DOS_MEMORY_END / 16;
        bool inside = false;
        for (const DosBlock& b : dos_blocks) {
            if (!b.used) continue;
            if (Overlaps(seg, 1, b.segment, b.paragraphs)) {
                seg = b.segment + b.paragraphs;
                inside = true;
                break;
            }
            if (b.segment > seg && b.segment < next_used) next_used = b.segment;
        }
        if (inside) continue;
        const uint32_t gap = next_used - seg;
        if (gap > largest) largest = gap;
        if (found == 0 && gap >= paragraphs) found = static_cast<uint16_t>(seg);
        seg = next_used;
    }
    return found;
}

void AllocateDosMemory(CpuRegs& regs) {
    ++dpmi_dos_allocations;
    const uint32_t paragraphs = regs.ebx & 0xFFFF;
    uint32_t largest = 0;
    // A request for 0 paragraphs never reaches FindGap, so it fails with largest still 0.
    const uint16_t segment = paragraphs == 0 || dpmi_faults.refuse_dos_memory ? 0 : FindGap(paragraphs, largest);
    int slot = -1;
    for (int i = 0; i < MAX_DOS_BLOCKS && slot < 0; ++i) {
        if (!dos_blocks[i].used) slot = i;
    }
    if (segment == 0 || slot < 0) {
        if (dpmi_faults.refuse_dos_memory) largest = 0;
        // BX tells the caller how much it could still ask for: a request for 0x1000 paragraphs
        // with a largest gap of 0x800 returns BX 0x800 and carry set.
        regs.ebx = (regs.ebx & 0xFFFF0000u) | (largest & 0xFFFF);
        Fail(regs, ERR_INSUFFICIENT_MEMORY);
        return;
    }
    dos_blocks[slot] = {true, segment, static_cast<uint16_t>(paragraphs)};
    SetAx(regs, segment);
    regs.edx = (regs.edx & 0xFFFF0000u) | static_cast<uint16_t>(SELECTOR_BASE + 8 * slot);
    regs.carry = false;
}

void FreeDosMemory(CpuRegs& regs) {
    const uint32_t selector = regs.edx & 0xFFFF;
    // A selector below the base wraps to a huge slot number here, so the tests below must come
    // before dos_blocks is indexed. Selector 0x0110 gives slot 2; 0x0114 is refused for its
    // remainder of 4.
    const uint32_t slot = (selector - SELECTOR_BASE) / 8;
    if (selector < SELECTOR_BASE || (selector - SELECTOR_BASE) % 8 != 0 || slot >= MAX_DOS_BLOCKS ||
        !dos_blocks[slot].used) {
        Fail(regs, ERR_INVALID_SELECTOR);
        return;
    }
    dos_blocks[slot] = DosBlock{};
    regs.carry = false;
}

// Constant-initialised, so a handler set during start-up is never lost.
std::array<RealModeHandler, 256> real_mode_handlers{};

void SimulateRealModeInterrupt(CpuRegs& regs, RealModeCall* call) {
    ++dpmi_real_mode_calls;
    // No protected-mode stack is modelled, so no stack words can be copied.
    if (!call || (regs.ecx & 0xFFFF) != 0) {
        Fail(regs, ERR_INVALID_VALUE);
        return;
    }
    // The vector is BL alone; BH is ignored.
    const uint8_t vector = regs.ebx & 0xFF;
    // Interrupt 10h is the video BIOS; every other vector of this machine
    // points at an IRET and returns the registers unchanged.
    if (real_mode_handlers[vector]) real_mode_handlers[vector](*call);
    // This carry reports only that the simulation ran. The interrupt's own result, including its
    // carry flag, is in the call record, which the handler changes in place.
    regs.carry = false;
}

void MapPhysical(CpuRegs& regs) {
    // Address and size arrive as word pairs, BX:CX and SI:DI: BX 0xE000 with CX 0 is 0xE0000000.
    const uint32_t physical = ((regs.ebx & 0xFFFF) << 16) | (regs.ecx & 0xFFFF);
    const uint32_t size = ((regs.esi & 0xFFFF) << 16) | (regs.edi & 0xFFFF);
    // DPMI 0.9: for memory above the first megabyte only.
    if (dpmi_faults.refuse_mapping || size == 0 || physical < FIRST_MEGABYTE || !PhysicalToHost(physical, size)) {
        Fail(regs, ERR_INVALID_VALUE);
        return;
    }
    // Free slots are found by linear address, not by table index, because FreePhysicalMapping
    // moves entries. After slots 0, 1 and 2 are mapped and 0 is freed, slot 2's entry sits at
    // index 0, and the next mapping takes slot 0 again at index 2.
    int slot = -1;
    for (int i = 0; i < MAX_LINEAR_MAPPINGS && slot < 0; ++i) {
        bool taken = false;
        for (int j = 0; j < linear_mapping_count; ++j) {
            taken = taken || linear_mappings[j].linear == LINEAR_MAP_BASE + MAPPING_STRIDE * static_cast<uint32_t>(i);
        }
        if (!taken) slot = i;
    }
    if (slot < 0 || linear_mapping_count >= MAX_LINEAR_MAPPINGS) {
        Fail(regs, ERR_LINEAR_UNAVAILABLE);
        return;
    }
    const uint32_t linear = LINEAR_MAP_BASE + MAPPING_STRIDE * static_cast<uint32_t>(slot);
    linear_mappings[linear_mapping_count++] = {linear, physical, size};
    regs.ebx = (regs.ebx & 0xFFFF0000u) | (linear >> 16);
    regs.ecx = (regs.ecx & 0xFFFF0000u) | (linear & 0xFFFF);
    regs.carry = false;
}

void FreePhysicalMapping(CpuRegs& regs) {
    const uint32_t linear = ((regs.ebx & 0xFFFF) << 16) | (regs.ecx & 0xFFFF);
    for (int i = 0; i < linear_mapping_count; ++i) {
        if (linear_mappings[i].linear == linear) {
            // The last entry fills the hole, which keeps the first linear_mapping_count entries in
            // use without gaps; their order may change.
            linear_mappings[i] = linear_mappings[--linear_mapping_count];
            linear_mappings[linear_mapping_count] = LinearMapping{};
            regs.carry = false;
            return;
        }
    }
    Fail(regs, ERR_INVALID_LINEAR);
}

}  // namespace

// AX selects the function and the high word of EAX is ignored. call matters only to the real-mode
// simulation.
void Int31(CpuRegs& regs, RealModeCall* call) {
    switch (regs.eax & 0xFFFF) {
        case DPMI_ALLOCATE_DOS_MEMORY: AllocateDosMemory(regs); break;
        case DPMI_FREE_DOS_MEMORY: FreeDosMemory(regs); break;
        case DPMI_SIMULATE_REAL_MODE_INTERRUPT: SimulateRealModeInterrupt(regs, call); break;
        case DPMI_MAP_PHYSICAL: MapPhysical(regs); break;
        case DPMI_FREE_PHYSICAL_MAPPING: FreePhysicalMapping(regs); break;
        default: Fail(regs, ERR_UNSUPPORTED); break;
    }
}

int DpmiDosBlocksInUse() {
    int n = 0;
    for (const DosBlock& b : dos_blocks) n += b.used ? 1 : 0;
    return n;
}

void SetRealModeHandler(uint8_t vector, RealModeHandler handler) { real_mode_handlers[vector] = handler; }

// Registered real-mode handlers survive a reset; blocks, mappings, faults and counters do not.
void ResetDpmi() {
    dos_blocks.fill(DosBlock{});
    linear_mappings.fill(LinearMapping{});
    linear_mapping_count = 0;
    dpmi_faults = DpmiFaults{};
    dpmi_dos_allocations = 0;
    dpmi_real_mode_calls = 0;
}

}  // namespace platform
