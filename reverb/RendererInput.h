#pragma once
// What a reverb's HRTF renderers hold, so that a change of output path clears them. A
// renderer keeps the last samples it was given (its interaural delay and response length)
// and plays them out over its next block. When a path runs the renderers on another input
// than the one they hold (the send in the spin path, the reverb's own output in the
// binaural path), what they hold would play once over the new input: in the network
// modes' binaural path every source's pair is summed, so a send held from the spin path
// came out once per source (pops of up to +30 dB). A path that does not run them (stereo)
// clears them too, or what they held would play once when a later path runs them again.
// The owner clears its renderers when Select says so; networks and voices keep their
// tails.
//
// One value; allocates nothing.

namespace orlune {

class RendererInput {
public:
    enum class Kind { kNone, kSend, kOutput };

    // The renderers run on `next` from this block on (kNone: not at all). True when they
    // hold another input and must be cleared first.
    bool Select(Kind next) {
        const bool clear = held != Kind::kNone && held != next;
        held = next;
        return clear;
    }
    // The renderers were cleared: they hold nothing.
    void Cleared() { held = Kind::kNone; }

private:
    Kind held = Kind::kNone;
};

}  // namespace orlune
