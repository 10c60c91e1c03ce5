#pragma once
// Modulation settings a reverb keeps and hands to its modulated network, at construction
// and through SetModulation. A plain record of six floats; the network copies the fields
// it reads (rate, depth and rate2 always; aux1 to aux3 only where its class says) and
// keeps no pointer to the record.

namespace orlune {

struct ModParams {
    float rate = 0.0f;   // Hz, the tap oscillator (before the network's own rate factor)
    float depth = 0.0f;  // 0 .. 1, fraction of the network's maximum tap offset
    float rate2 = 0.0f;  // meaning set by the network class
    float aux1 = 0.0f;
    float aux2 = 0.0f;
    float aux3 = 0.0f;
};

}  // namespace orlune
