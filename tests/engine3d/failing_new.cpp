// The replaced operator new of failing_new.h. It takes its memory from
// malloc, which the library's operator delete gives back with free.
#include "failing_new.h"

#include <cstdlib>
#include <new>

namespace engine3d_test {

std::size_t fail_from_bytes = 0;

}  // namespace engine3d_test

void* operator new(std::size_t size) {
    if (engine3d_test::fail_from_bytes != 0 && size >= engine3d_test::fail_from_bytes) throw std::bad_alloc();
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
