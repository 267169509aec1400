// Whole files.
#include "lib/files.h"

#include <cstdio>

namespace tools {

// Writes a byte vector to disk in one call, counting a short write or a failed close as failure.
bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Closing comes first so that a short write still releases the file; buffered bytes can also
    // fail here.
    return std::fclose(file) == 0 && ok;
}

}  // namespace tools
