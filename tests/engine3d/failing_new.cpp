// The replaced allocation functions of failing_new.h. Every form of new and
// delete is replaced, so that all of them take and give back memory with
// malloc and free (the sanitizers check that pairs match).
#include "failing_new.h"

#include <cstdlib>
#include <new>

namespace engine3d_test {

std::size_t fail_from_bytes = 0;

}  // namespace engine3d_test

namespace {

void* Allocate(std::size_t size) noexcept {
    if (engine3d_test::fail_from_bytes != 0 && size >= engine3d_test::fail_from_bytes) return nullptr;
    return std::malloc(size ? size : 1);
}

}  // namespace

void* operator new(std::size_t size) {
    if (void* p = Allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = Allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
