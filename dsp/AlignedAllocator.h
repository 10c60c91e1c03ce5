/*
 * Arrays of T come from the aligned forms of global operator new and delete, and every instance
 * compares equal.
 */
#pragma once
// Standard allocator whose storage starts on an Alignment-byte boundary.

#include <cstddef>
#include <new>

namespace orlune {

template <typename T, std::size_t Alignment = 32>
class AlignedAllocator {
public:
    static_assert(Alignment >= alignof(T) && (Alignment & (Alignment - 1)) == 0,
                  "alignment must be a power of two not below the type's");
    using value_type = T;

    template <typename U>
    struct rebind {
        using other = AlignedAllocator<U, Alignment>;
    };

    AlignedAllocator() noexcept = default;
    template <typename U>
    AlignedAllocator(const AlignedAllocator<U, Alignment>&) noexcept {}

    T* allocate(std::size_t n) {
        // A zero count allocates nothing and returns null, which deallocate then skips.
        if (n == 0) return nullptr;
        // Rejects counts whose byte size would overflow size_t (for float, any n above SIZE_MAX /
        // 4) instead of letting the product wrap to a small allocation.
        if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(Alignment)));
    }

    void deallocate(T* p, std::size_t) noexcept {
        if (p) ::operator delete(p, std::align_val_t(Alignment));
    }

    // The allocator holds no state, so storage from one instance with this Alignment may be freed
    // by any other.
    template <typename U>
    bool operator==(const AlignedAllocator<U, Alignment>&) const noexcept { return true; }
};

}  // namespace orlune
