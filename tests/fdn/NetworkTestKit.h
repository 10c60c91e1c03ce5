#pragma once
// What the network suites share: prime line delays, a damping design for a set of delays,
// the energy a network holds in its lines, and the checks of Reset and of a change of
// design that every network passes. `extra` are the constructor's arguments after
// maxBlock (modulated networks).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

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

// `count` consecutive primes from `from` on: distinct line delays for a network.
inline Int32Array Primes(size_t count, int32_t from) {
    Int32Array p;
    for (int32_t n = std::max(from, 2); p.size() < count; ++n) {
        bool prime = true;
        for (int32_t d = 2; d * d <= n && prime; ++d) prime = n % d != 0;
        if (prime) p.push_back(n);
    }
    return p;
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

// A network that has run noise and been Reset answers like a fresh one (positions are
// relative to the write positions, which Reset keeps); a block of 0 frames changes nothing.
template <class Network, class... Extra>
void ExpectResetEqualsFresh(const Design& d, int32_t maxBlock, const Extra&... extra) {
    Network fresh(d.delays, d.a, d.b, maxBlock, extra...), used(d.delays, d.a, d.b, maxBlock, extra...);
    RunBlocks(used, Noise(1001, 3), maxBlock);  // leaves the write positions off the start
    used.Reset();
    SampleBlock in(static_cast<size_t>(maxBlock)), out(static_cast<size_t>(maxBlock), 5.0f);
    used.Process(in, out, 0);
    EXPECT_EQ(out[0], 5.0f);
    const auto x = Noise(700, 11);
    EXPECT_EQ(RunBlocks(used, x, maxBlock), RunBlocks(fresh, x, maxBlock)) << d.delays.size() << " lines";
}

// Before any input, a network moved from one design to another by SetDelays and
// SetFilterCoefficients answers an impulse like one built with the second.
template <class Network, class... Extra>
void ExpectRedesignEqualsBuilt(const Design& from, const Design& to, int32_t maxBlock, const Extra&... extra) {
    Network moved(from.delays, from.a, from.b, maxBlock, extra...), built(to.delays, to.a, to.b, maxBlock, extra...);
    moved.SetDelays(to.delays);
    moved.SetFilterCoefficients(to.a, to.b);
    EXPECT_EQ(RunBlocks(moved, Impulse(600), maxBlock), RunBlocks(built, Impulse(600), maxBlock));
}

// While a network plays, a change to shorter delays moves its taps inside the running signal
// and nothing more: a network whose rings shrink with the change (built for blocks of
// `maxBlock`) plays on exactly as one whose rings are long enough to keep their length (built
// for `roomyBlock`), both run in blocks of `maxBlock`. A shrinking ring that kept samples by
// position would replay what its lines and its input ring held from earlier passes.
template <class Network, class... Extra>
void ExpectShrinkingRingsKeepTheirPast(const Design& from, const Design& to, int32_t maxBlock, int32_t roomyBlock,
                                       const Extra&... extra) {
    Network shrinking(from.delays, from.a, from.b, maxBlock, extra...);
    Network roomy(from.delays, from.a, from.b, roomyBlock, extra...);
    const auto lengths = [](const Network& net) {
        std::vector<int32_t> l;
        for (size_t i = 0; i < net.Delays().size(); ++i) l.push_back(net.Line(static_cast<int32_t>(i)).length);
        return l;
    };
    // Noise, then part of its tail: the lines and the input ring hold both.
    std::vector<float> x = Noise(4 * static_cast<size_t>(*std::max_element(from.delays.begin(), from.delays.end())), 5);
    std::fill(x.begin() + static_cast<long>(x.size() / 2), x.end(), 0.0f);
    EXPECT_EQ(RunBlocks(shrinking, x, maxBlock), RunBlocks(roomy, x, maxBlock));
    const auto shrinkingBefore = lengths(shrinking), roomyBefore = lengths(roomy);
    for (Network* net : {&shrinking, &roomy}) {
        net->SetDelays(to.delays);
        net->SetFilterCoefficients(to.a, to.b);
    }
    ASSERT_EQ(lengths(roomy), roomyBefore) << "the roomy network's rings must keep their length";
    ASSERT_NE(lengths(shrinking), shrinkingBefore) << "the other network's rings must shrink";
    const std::vector<float> silence(2000, 0.0f);
    EXPECT_EQ(RunBlocks(shrinking, silence, maxBlock), RunBlocks(roomy, silence, maxBlock)) << from.delays.size() << " lines";
}

}  // namespace orlune::test
