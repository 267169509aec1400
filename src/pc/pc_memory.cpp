// Physical memory of the emulated PC and the linear address translation.
#include "pc/pc_memory.h"

#include <algorithm>

namespace platform {

alignas(64) std::array<uint8_t, FIRST_MEGABYTE> first_megabyte{};
alignas(64) std::array<uint8_t, VIDEO_MEMORY_BYTES> video_memory{};
std::array<LinearMapping, MAX_LINEAR_MAPPINGS> linear_mappings{};
int linear_mapping_count = 0;

namespace {

// True when [start, start + size) lies inside [base, base + length); all in
// 64 bits so that no sum wraps.
bool Inside(uint64_t start, uint64_t size, uint64_t base, uint64_t length) {
    return start >= base && start + size <= base + length;
}

}  // namespace

uint8_t* PhysicalToHost(uint32_t physical, uint32_t size) {
    const uint64_t n = std::max<uint32_t>(size, 1);
    if (Inside(physical, n, 0, FIRST_MEGABYTE)) return first_megabyte.data() + physical;
    if (Inside(physical, n, VIDEO_MEMORY_PHYSICAL, VIDEO_MEMORY_BYTES)) {
        return video_memory.data() + (physical - VIDEO_MEMORY_PHYSICAL);
    }
    return nullptr;
}

uint8_t* LinearToHost(uint32_t linear, uint32_t size) {
    const uint64_t n = std::max<uint32_t>(size, 1);
    if (Inside(linear, n, 0, FIRST_MEGABYTE)) return first_megabyte.data() + linear;
    for (int i = 0; i < linear_mapping_count; ++i) {
        const LinearMapping& m = linear_mappings[i];
        if (Inside(linear, n, m.linear, m.size)) return PhysicalToHost(m.physical + (linear - m.linear), size);
    }
    return nullptr;
}

void ResetPcMemory() {
    first_megabyte.fill(0);
    video_memory.fill(0);
    linear_mappings.fill(LinearMapping{});
    linear_mapping_count = 0;
}

}  // namespace platform
