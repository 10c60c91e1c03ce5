#pragma once
// Counts the allocations made on the calling thread while it is armed: the battery arms it
// around the plug-in's processing calls to show that the audio path allocates nothing.
// The global allocation functions of the battery binary are replaced (AllocationCounter.cpp)
// and forward to malloc / aligned_alloc.

#include <cstdint>

namespace orlune::testing {

struct AllocationCounter {
    // Allocations seen on this thread while armed, since the last Take.
    static int64_t Take();
    static void Arm(bool on);
};

// Arms the counter for its scope.
struct CountAllocations {
    CountAllocations() { AllocationCounter::Arm(true); }
    ~CountAllocations() { AllocationCounter::Arm(false); }
    CountAllocations(const CountAllocations&) = delete;
    CountAllocations& operator=(const CountAllocations&) = delete;
};

}  // namespace orlune::testing
