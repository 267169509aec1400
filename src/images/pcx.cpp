// PCX reader (see pcx.h). Placeholder until the decoders land.
#include "images/pcx.h"

namespace images {

Picture* pcx_read32(const char*) { return nullptr; }
bool pcx_decode8(Picture*, std::FILE*) { return false; }
bool pcx_decode24(Picture*, std::FILE*) { return false; }

}  // namespace images
