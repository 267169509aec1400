// This test program's operator new can be told to fail large requests.
#pragma once

#include <cstddef>

namespace engine3d_test {

// Requests of at least this many bytes throw std::bad_alloc; 0: none do.
extern std::size_t fail_from_bytes;

}  // namespace engine3d_test
