// Whole files, for the generators and the tests that build fixtures with
// them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

// Writes `bytes` as the whole file at `path`, replacing it. False when it
// cannot be created or written.
bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace tools
