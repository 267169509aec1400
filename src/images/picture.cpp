// Picture records. Buffers come from malloc (the pixels from aligned_alloc)
// so that a failed allocation is an answer, not an exception.
#include "images/picture.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace images {

Picture* NewPicture() {
    void* memory = std::malloc(sizeof(Picture));
    if (!memory) return nullptr;
    return new (memory) Picture{};
}

uint32_t* NewPixels(size_t count) {
    constexpr size_t LINE = 64;
    if (count > (SIZE_MAX - LINE) / sizeof(uint32_t)) return nullptr;
    // aligned_alloc takes a whole number of lines.
    const size_t bytes = (count * sizeof(uint32_t) + LINE - 1) / LINE * LINE;
    void* memory = std::aligned_alloc(LINE, bytes == 0 ? LINE : bytes);
    if (memory) std::memset(memory, 0, bytes);
    return static_cast<uint32_t*>(memory);
}

void FreePicture(Picture* picture) {
    if (!picture) return;
    std::free(picture->pixels);
    std::free(picture->palette);
    picture->~Picture();
    std::free(picture);
}

}  // namespace images
