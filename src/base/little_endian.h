// Little-endian 16- and 32-bit values at a byte pointer, read and written a
// byte at a time whatever the host's order: the one helper for the file
// formats (S3M, WAV) and the BIOS's records.
#pragma once

#include <cstdint>

namespace platform {

constexpr uint16_t Le16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }
constexpr uint32_t Le32(const uint8_t* at) { return Le16(at) | static_cast<uint32_t>(Le16(at + 2)) << 16; }

constexpr void PutLe16(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}
constexpr void PutLe32(uint8_t* at, uint32_t value) {
    PutLe16(at, value & 0xFFFF);
    PutLe16(at + 2, value >> 16);
}

}  // namespace platform
