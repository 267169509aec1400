// Picture records. Buffers come from malloc so that a failed allocation is
// an answer, not an exception.
#include "images/picture.h"

#include <cstdlib>
#include <new>

namespace images {

Picture* NewPicture() {
    void* memory = std::malloc(sizeof(Picture));
    if (!memory) return nullptr;
    return new (memory) Picture{};
}

void FreePicture(Picture* picture) {
    if (!picture) return;
    std::free(picture->pixels);
    std::free(picture->palette);
    picture->~Picture();
    std::free(picture);
}

}  // namespace images
