#pragma once
// For its lifetime, the calling thread's SSE arithmetic flushes subnormal numbers to zero
// (flush-to-zero for results, denormals-are-zero for operands); then the caller's control
// and status word comes back exactly as it was, flags included. Arithmetic in the normal
// range gives the same bits either way: only values below the smallest normal number
// (1.2e-38 in float, -758 dBFS) become 0, which spares a decaying filter or delay network
// the slow microcode path subnormal operands and results take on x86. On other processors
// it does nothing. For a processing call: one thread, one scope, not copyable.

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace orlune {

class FlushSubnormals {
public:
#if defined(__x86_64__)
    FlushSubnormals() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | kFlushToZero | kDenormalsAreZero); }
    ~FlushSubnormals() { _mm_setcsr(saved_); }
#else
    FlushSubnormals() = default;
#endif
    FlushSubnormals(const FlushSubnormals&) = delete;
    FlushSubnormals& operator=(const FlushSubnormals&) = delete;

private:
#if defined(__x86_64__)
    static constexpr unsigned kFlushToZero = 0x8000u;
    static constexpr unsigned kDenormalsAreZero = 0x0040u;
    unsigned saved_;
#endif
};

// Runs `work` with subnormal numbers flushed to zero when `flush` is set, else as it is.
template <class Work>
void RunFlushingSubnormals(bool flush, Work&& work) {
    if (flush) {
        const FlushSubnormals flushing;
        work();
    } else {
        work();
    }
}

}  // namespace orlune
