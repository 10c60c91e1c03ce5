#pragma once
// What the network suites share: a damping design for a set of delays, and the energy a
// network holds in its lines.

#include <cstdint>

#include "common/Signals.h"
#include "dsp/SampleBlock.h"
#include "fdn/FDNFrame.h"

namespace orlune::test {

struct Design {
    Int32Array delays;
    SampleBlock a, b;
};

// Damping for a decay of dbLow / dbHigh per second at sample rate fs.
inline Design MakeDesign(Int32Array delays, float dbLow, float dbHigh, int32_t fs) {
    Design d{delays, SampleBlock(delays.size()), SampleBlock(delays.size())};
    for (size_t i = 0; i < delays.size(); ++i) fdn::CoefficientsFromDecay(dbLow, dbHigh, delays[i], fs, d.a[i], d.b[i]);
    return d;
}

// No damping: a = 0, b = 1 on every line, so an orthogonal mixing keeps the energy.
inline Design Lossless(Int32Array delays) {
    return Design{delays, SampleBlock(delays.size(), 0.0f), SampleBlock(delays.size(), 1.0f)};
}

// Sum of the squares of the last delays[i] values written into each line: what the network
// holds in flight. A network exposes Line(i) and the delays it was given.
template <class Network>
double LineEnergy(const Network& net, const Int32Array& delays) {
    double e = 0.0;
    for (size_t i = 0; i < delays.size(); ++i) {
        const auto& line = net.Line(static_cast<int32_t>(i));
        for (int32_t k = 1; k <= delays[i]; ++k) {
            const float v = line.samples[static_cast<size_t>((line.writeIndex - k) & line.mask)];
            e += static_cast<double>(v) * v;
        }
    }
    return e;
}

}  // namespace orlune::test
