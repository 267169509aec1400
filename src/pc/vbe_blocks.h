// The two records of the VESA BIOS Extensions 2.0 that the BIOS writes into a
// caller's buffer, laid out byte for byte (little-endian, packed): the
// controller information of function 4F00h and the mode information of
// 4F01h. The emulated BIOS fills them and the display reads them, both
// through these records.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace platform {

static_assert(std::endian::native == std::endian::little, "the BIOS records are read and written in place");

// VbeInfoBlock (512 bytes). The pointers are real-mode segment:offset
// pointers (high word segment).
#pragma pack(push, 1)
struct VbeInfoBlock {
    char VbeSignature[4];
    uint16_t VbeVersion;
    uint32_t OemStringPtr;
    uint8_t Capabilities[4];
    uint32_t VideoModePtr;
    uint16_t TotalMemory;  // in 64 KiB blocks
    uint16_t OemSoftwareRev;
    uint32_t OemVendorNamePtr;
    uint32_t OemProductNamePtr;
    uint32_t OemProductRevPtr;
    uint8_t Reserved[222];
    uint8_t OemData[256];
};

// ModeInfoBlock (256 bytes).
struct ModeInfoBlock {
    uint16_t ModeAttributes;
    uint8_t WinAAttributes;
    uint8_t WinBAttributes;
    uint16_t WinGranularity;  // KiB
    uint16_t WinSize;         // KiB
    uint16_t WinASegment;
    uint16_t WinBSegment;
    uint32_t WinFuncPtr;
    uint16_t BytesPerScanLine;
    uint16_t XResolution;
    uint16_t YResolution;
    uint8_t XCharSize;
    uint8_t YCharSize;
    uint8_t NumberOfPlanes;
    uint8_t BitsPerPixel;
    uint8_t NumberOfBanks;
    uint8_t MemoryModel;
    uint8_t BankSize;
    uint8_t NumberOfImagePages;
    uint8_t Reserved1;
    uint8_t RedMaskSize;
    uint8_t RedFieldPosition;
    uint8_t GreenMaskSize;
    uint8_t GreenFieldPosition;
    uint8_t BlueMaskSize;
    uint8_t BlueFieldPosition;
    uint8_t RsvdMaskSize;
    uint8_t RsvdFieldPosition;
    uint8_t DirectColorModeInfo;
    uint32_t PhysBasePtr;  // physical address of the linear frame buffer
    uint32_t OffScreenMemOffset;
    uint16_t OffScreenMemSize;
    uint8_t Reserved2[206];
};
#pragma pack(pop)
static_assert(sizeof(VbeInfoBlock) == 512);
static_assert(sizeof(ModeInfoBlock) == 256);
static_assert(offsetof(ModeInfoBlock, XResolution) == 18);
static_assert(offsetof(ModeInfoBlock, BitsPerPixel) == 25);
static_assert(offsetof(ModeInfoBlock, PhysBasePtr) == 40);

}  // namespace platform
