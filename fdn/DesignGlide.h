#pragma once
// Carries a design (a network's filters and mixing, the plug-in's decay rates) to a new
// target over about 20 ms instead of in one step. Redesigning a recursive filter while
// signal runs through it leaves its history belonging to the old coefficients, and the
// filter answers that with a low-frequency pulse; many small redesigns, one every
// kStepFrames samples, keep each mismatch small. The owner keeps the design it started from and the target; this class
// counts the steps, cuts blocks at the step boundaries and hands the owner the fraction t
// of the way (t = 1 exactly at the last step, so the owner then designs the target itself).
//
// An owner that has processed nothing since it was built or reset has no history to
// mismatch: Retarget then asks for the target at once.
//
// Contract: the owner calls Retarget when the target changes, Reset when its own state is
// cleared, and runs every Process call through Run. Run's `design` is called before the
// frames it applies to; `process(offset, count)` covers the block in order, once, with
// count > 0. Allocates nothing.

#include <algorithm>
#include <cstdint>

namespace orlune {

class DesignGlide {
public:
    static constexpr int32_t kStepFrames = 32;

    explicit DesignGlide(int32_t sampleRate)
        : steps(std::max(1, static_cast<int32_t>(static_cast<double>(sampleRate) * 0.02 / kStepFrames + 0.5))) {}

    // A new target: true when the owner should design it at once (nothing heard since the
    // last reset); otherwise a glide from the design in use restarts.
    bool Retarget() {
        if (!heard) return true;
        stepsLeft = steps;
        framesToStep = 0;
        return false;
    }

    // State cleared: any glide ends, and the next target is designed at once. Returns
    // whether a glide was under way (the owner then designs the target).
    bool Reset() {
        heard = false;
        const bool gliding = Active();
        stepsLeft = 0;
        return gliding;
    }

    bool Active() const { return stepsLeft > 0; }

    // Runs a block of nFrames: whole when no glide is under way, else in pieces that end at
    // the step boundaries, each step calling design(t) first.
    template <class Process, class Design>
    void Run(int32_t nFrames, Process&& process, Design&& design) {
        if (nFrames <= 0) return;
        heard = true;
        int32_t done = 0;
        while (done < nFrames && Active()) {
            if (framesToStep == 0) {
                --stepsLeft;
                design(stepsLeft == 0 ? 1.0f : static_cast<float>(steps - stepsLeft) / static_cast<float>(steps));
                framesToStep = kStepFrames;
                if (!Active()) break;  // the target is in place: the rest runs whole
            }
            const int32_t count = std::min(nFrames - done, framesToStep);
            process(done, count);
            framesToStep -= count;
            done += count;
        }
        if (done < nFrames) process(done, nFrames - done);
    }

private:
    int32_t steps;
    int32_t stepsLeft = 0;
    int32_t framesToStep = 0;
    bool heard = false;
};

}  // namespace orlune
