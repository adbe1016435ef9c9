#pragma once
// An allocator of zeroed memory for large tables of trivial elements that start all zero.
#include <cstddef>
#include <cstdlib>
#include <new>
#include <utility>

namespace mathlib {

// Hands out zeroed memory (calloc) and leaves value-initialised elements as they come, so that a
// large table of zeros costs no writes: its pages take memory only once something is written to
// them. Only for a container that is sized once and never shrunk and regrown.
template <typename T>
struct ZeroedAllocator {
    using value_type = T;
    ZeroedAllocator() = default;
    template <typename U>
    ZeroedAllocator(const ZeroedAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        void* p = n == 0 ? nullptr : std::calloc(n, sizeof(T));
        if (n != 0 && p == nullptr) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t) noexcept { std::free(p); }
    template <typename U>
    void construct(U*) noexcept {}  // value-initialisation of a trivial type: calloc zeroed it
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <typename U>
    bool operator==(const ZeroedAllocator<U>&) const noexcept { return true; }
    template <typename U>
    bool operator!=(const ZeroedAllocator<U>&) const noexcept { return false; }
};

}  // namespace mathlib
