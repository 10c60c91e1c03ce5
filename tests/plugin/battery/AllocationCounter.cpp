/*
 * Replaces every global operator new and delete of the binary. Each allocating form goes through
 * Allocate, which counts a call only while this thread's armed flag is set, and then uses malloc
 * or aligned_alloc. Every delete form calls free, which releases memory from either. Arm switches
 * the flag, and Take returns and resets the count.
 */
#include "AllocationCounter.h"

#include <execinfo.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

// Thread-local, so arming one thread does not count allocations made by other threads.
thread_local bool armed = false;
thread_local int64_t counted = 0;

// ORLUNE_ALLOCATION_TRACE=1 prints where each counted allocation came from (on stderr,
// without allocating), to find the culprit when the battery counts one.
void Trace() {
    // The environment is read once, on the first counted allocation.
    static const bool on = [] {
        const char* s = std::getenv("ORLUNE_ALLOCATION_TRACE");
        return s && *s == '1';
    }();
    if (!on) return;
    void* frames[24];
    const int n = backtrace(frames, 24);
    // Writes the symbols straight to the descriptor instead of building strings, so tracing adds
    // no heap allocation.
    backtrace_symbols_fd(frames, n, STDERR_FILENO);
    (void)!write(STDERR_FILENO, "----\n", 5);
}

void* Allocate(std::size_t size, std::size_t alignment) {
    if (armed) {
        ++counted;
        // Disarmed around Trace so that any allocation inside it is neither counted nor traced
        // again.
        armed = false;
        Trace();
        armed = true;
    }
    // new(0) must still return a unique non-null pointer, which malloc(0) need not do.
    if (size == 0) size = 1;
    void* p = nullptr;
    // The plain forms pass 0 and take this branch.
    if (alignment <= alignof(std::max_align_t)) {
        p = std::malloc(size);
    } else {
        // aligned_alloc wants a multiple of the alignment, e.g. size 100 at 64 becomes 128.
        const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
        p = std::aligned_alloc(alignment, rounded);
    }
    return p;
}

void* AllocateOrThrow(std::size_t size, std::size_t alignment) {
    void* p = Allocate(size, alignment);
    // Only the throwing forms throw; the nothrow forms below return null.
    if (!p) throw std::bad_alloc();
    return p;
}

}  // namespace

namespace orlune::testing {

// Counts only this thread's allocations.
int64_t AllocationCounter::Take() {
    const int64_t n = counted;
    counted = 0;
    return n;
}

void AllocationCounter::Arm(bool on) { armed = on; }

}  // namespace orlune::testing

void* operator new(std::size_t size) { return AllocateOrThrow(size, 0); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size, 0); }
void* operator new(std::size_t size, std::align_val_t a) { return AllocateOrThrow(size, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return AllocateOrThrow(size, static_cast<std::size_t>(a)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size, 0); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size, 0); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return Allocate(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return Allocate(size, static_cast<std::size_t>(a));
}
// Size and alignment arguments are ignored: free handles memory from malloc and aligned_alloc
// alike.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
