// VESA BIOS Extensions 2.0 through DPMI: VesaGetInfo, VesaSetMode, VesaRestore.
#include "display/vesa.h"

#include <cstring>

#include "base/little_endian.h"
#include "pc/dpmi.h"
#include "pc/pc_memory.h"
#include "pc/video_bios.h"

namespace display {

alignas(2) std::array<uint8_t, VBE_AREA_BYTES> vbe_area{};
VesaMode vesa_mode;
bool vbe_mode_active = false;

namespace {

VbeInfo vbe_info;

constexpr uint32_t BUFFER_PARAGRAPHS = 32;   // 512 bytes of conventional memory
constexpr uint32_t FRAME_BUFFER_MAP_SIZE = 0x3FFFFF;
constexpr uint16_t VBE_END_OF_LIST = 0xFFFF;

struct DosBuffer {
    uint16_t segment = 0;
    uint16_t selector = 0;
    uint8_t* bytes = nullptr;  // 512 bytes at segment:0
};

// DPMI 0100h.
bool AllocBuffer(DosBuffer& buffer) {
    platform::CpuRegs r;
    r.eax = platform::DPMI_ALLOCATE_DOS_MEMORY;
    r.ebx = BUFFER_PARAGRAPHS;
    platform::Int31(r);
    if (r.carry) return false;
    buffer.segment = static_cast<uint16_t>(r.eax);
    buffer.selector = static_cast<uint16_t>(r.edx);
    buffer.bytes = platform::LinearToHost(static_cast<uint32_t>(buffer.segment) * 16, BUFFER_PARAGRAPHS * 16);
    if (!buffer.bytes) {
        platform::CpuRegs f;
        f.eax = platform::DPMI_FREE_DOS_MEMORY;
        f.edx = buffer.selector;
        platform::Int31(f);
        return false;
    }
    return true;
}

// DPMI 0101h; the result is not examined.
void FreeBuffer(const DosBuffer& buffer) {
    platform::CpuRegs r;
    r.eax = platform::DPMI_FREE_DOS_MEMORY;
    r.edx = buffer.selector;
    platform::Int31(r);
}

// A VBE function with a buffer, through DPMI 0300h with ES:DI = buffer:0.
// True when the simulation succeeded and AL = 4Fh.
bool RealModeVbe(uint32_t function, uint32_t ebx, uint32_t ecx, const DosBuffer& buffer) {
    platform::RealModeCall call;
    call.eax = function;
    call.ebx = ebx;
    call.ecx = ecx;
    call.es = buffer.segment;
    call.edi = 0;
    platform::CpuRegs r;
    r.eax = platform::DPMI_SIMULATE_REAL_MODE_INTERRUPT;
    r.ebx = 0x10;  // BL = interrupt 10h, BH = 0
    r.ecx = 0;     // no stack words
    platform::Int31(r, &call);
    return !r.carry && (call.eax & 0xFF) == 0x4F;
}

// Fills vbe_area from its start; fails once the data would reach its last
// byte. Data behind the BIOS's pointers is read only inside the first
// megabyte, where real-mode pointers lead.
struct AreaWriter {
    int used = 0;
    bool failed = false;

    bool Put(uint8_t byte) {
        if (failed || used >= VBE_AREA_LIMIT) {
            failed = true;
            return false;
        }
        vbe_area[used++] = byte;
        return true;
    }

    // A NUL-terminated string at a real-mode pointer; returns where it starts.
    const char* CopyString(uint32_t far_pointer) {
        const char* start = reinterpret_cast<const char*>(vbe_area.data() + used);
        uint32_t linear = platform::RealPointerToLinear(far_pointer);
        for (;;) {
            const uint8_t* p = linear < platform::FIRST_MEGABYTE ? platform::LinearToHost(linear, 1) : nullptr;
            if (!p) {
                failed = true;
                return nullptr;
            }
            if (*p == 0) break;
            if (!Put(*p)) return nullptr;
            ++linear;
        }
        return Put(0) ? start : nullptr;
    }

    // The mode list up to and including its 0xFFFF.
    const uint16_t* CopyModeList(uint32_t far_pointer) {
        const uint16_t* start = reinterpret_cast<const uint16_t*>(vbe_area.data() + used);
        uint32_t linear = platform::RealPointerToLinear(far_pointer);
        for (;;) {
            const uint8_t* p = linear + 1 < platform::FIRST_MEGABYTE ? platform::LinearToHost(linear, 2) : nullptr;
            if (!p) {
                failed = true;
                return nullptr;
            }
            if (!Put(p[0]) || !Put(p[1])) return nullptr;
            if (platform::Le16(p) == VBE_END_OF_LIST) return start;
            linear += 2;
        }
    }
};

// Steps 5 to 10 of the query: the copy, the area, the compatibility rule.
bool CopyControllerInfo(const uint8_t* buffer) {
    platform::VbeInfoBlock block;
    std::memcpy(&block, buffer, sizeof block);
    vbe_info = VbeInfo{};
    std::memcpy(vbe_info.block.data(), buffer, vbe_info.block.size());
    std::memcpy(vbe_info.VbeSignature, block.VbeSignature, 4);
    vbe_info.VbeVersion = block.VbeVersion;
    vbe_info.TotalMemory = block.TotalMemory;

    AreaWriter area;
    vbe_info.VideoModePtr = area.CopyModeList(block.VideoModePtr);
    vbe_info.OemStringPtr = area.CopyString(block.OemStringPtr);
    if (block.VbeVersion >= 0x0200) {
        vbe_info.OemVendorNamePtr = area.CopyString(block.OemVendorNamePtr);
        vbe_info.OemProductNamePtr = area.CopyString(block.OemProductNamePtr);
        vbe_info.OemProductRevPtr = area.CopyString(block.OemProductRevPtr);
    } else {
        const char* nul = reinterpret_cast<const char*>(vbe_area.data() + area.used);
        area.Put(0);
        vbe_info.OemVendorNamePtr = vbe_info.OemProductNamePtr = vbe_info.OemProductRevPtr = nul;
    }
    if (area.failed) return false;

    // Some VBE BIOSes that claim a version above 2.0 do not keep to it; they
    // are treated as VBE 1.2.
    if (vbe_info.VbeVersion > 0x0200 && std::strncmp(vbe_info.OemStringPtr, "VORTEX", 6) == 0) {
        vbe_info.VbeVersion = 0x0102;
    }
    return true;
}

}  // namespace

const VbeInfo* VesaGetInfo() {
    DosBuffer buffer;
    if (!AllocBuffer(buffer)) return nullptr;
    std::memcpy(buffer.bytes, "VBE2", 4);  // asks for the VBE 2.0 block
    const bool ok = RealModeVbe(0x4F00, 0, 0, buffer) && std::memcmp(buffer.bytes, "VESA", 4) == 0 &&
                    CopyControllerInfo(buffer.bytes);
    FreeBuffer(buffer);
    return ok ? &vbe_info : nullptr;
}

const VesaMode* VesaSetMode(int32_t width, int32_t height, uint32_t bpp) {
    if (vbe_mode_active) return nullptr;
    const VbeInfo* info = VesaGetInfo();
    if (!info) return nullptr;
    DosBuffer buffer;
    if (!AllocBuffer(buffer)) return nullptr;

    for (const uint16_t* mode = info->VideoModePtr; *mode != VBE_END_OF_LIST; ++mode) {
        if (!RealModeVbe(0x4F01, 0, *mode, buffer)) break;  // the search ends at a failing mode
        platform::ModeInfoBlock mi;
        std::memcpy(&mi, buffer.bytes, sizeof mi);
        if (mi.XResolution != width || mi.YResolution != height || mi.BitsPerPixel != static_cast<uint8_t>(bpp)) {
            continue;
        }
        // The first match is the only one tried.
        const uint32_t phys_base = mi.PhysBasePtr;

        platform::CpuRegs set;
        set.eax = 0x4F02;
        set.ebx = *mode | 0x4000u;  // linear frame buffer; bit 15 clear: the BIOS clears the screen
        platform::Int10(set);
        if (((set.eax >> 8) & 0xFF) != 0) break;

        platform::CpuRegs map;
        map.eax = platform::DPMI_MAP_PHYSICAL;
        map.ebx = phys_base >> 16;
        map.ecx = phys_base & 0xFFFF;
        map.esi = FRAME_BUFFER_MAP_SIZE >> 16;
        map.edi = FRAME_BUFFER_MAP_SIZE & 0xFFFF;
        platform::Int31(map);
        if (map.carry) break;  // the mode stays on screen, unmapped and inactive
        const uint32_t linear = (map.ebx & 0xFFFF) << 16 | (map.ecx & 0xFFFF);

        platform::CpuRegs scan;
        scan.eax = 0x4F06;
        scan.ebx = 0;  // BL = 0: set in pixels
        scan.ecx = static_cast<uint32_t>(width) & 0xFFFF;
        scan.edx = 0;
        platform::Int10(scan);

        vbe_mode_active = true;
        vesa_mode = {*mode, width, height, bpp, linear};
        FreeBuffer(buffer);
        return &vesa_mode;
    }
    FreeBuffer(buffer);
    return nullptr;
}

void VesaRestore() {
    if (!vbe_mode_active) return;
    platform::CpuRegs unmap;
    unmap.eax = platform::DPMI_FREE_PHYSICAL_MAPPING;
    unmap.ebx = vesa_mode.frame_buffer >> 16;
    unmap.ecx = vesa_mode.frame_buffer & 0xFFFF;
    platform::Int31(unmap);
    platform::CpuRegs text;
    text.eax = 0x0003;
    platform::Int10(text);
    vbe_mode_active = false;
}

void ResetVesa() {
    vbe_info = VbeInfo{};
    vbe_area.fill(0);
    vesa_mode = VesaMode{};
    vbe_mode_active = false;
}

}  // namespace display
