#pragma once
// What the network suites share: prime line delays, a damping design for a set of delays,
// the energy a network holds in its lines, and the checks of Reset and of a change of
// design that every network passes. `extra` are the constructor's arguments after
// maxBlock (modulated networks).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "common/Signals.h"
#include "dsp/SampleBlock.h"
#include "fdn/FDNFrame.h"
#include "fdn/ModParams.h"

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

// Plays x through `net` in blocks of `block`, its record stepped to `to` at the block
// boundary `stepAt`; with `turnBackAfter` (a whole number of blocks) it goes back to `from`
// that long after and to `to` again as long after that: a glide turned round part way.
template <class Network>
std::vector<float> PlayRecordStep(Network& net, const std::vector<float>& x, int32_t block, const ModParams& from,
                                  const ModParams& to, size_t stepAt, size_t turnBackAfter = 0) {
    std::vector<float> y;
    const auto playTo = [&](size_t end) {
        const std::vector<float> part =
            RunBlocks(net, std::vector<float>(x.begin() + static_cast<long>(y.size()), x.begin() + static_cast<long>(end)), block);
        y.insert(y.end(), part.begin(), part.end());
    };
    playTo(stepAt);
    net.SetModulation(to);
    if (turnBackAfter > 0) {
        playTo(stepAt + turnBackAfter);
        net.SetModulation(from);
        playTo(stepAt + 2 * turnBackAfter);
        net.SetModulation(to);
    }
    playTo(x.size());
    return y;
}

// What a network does when its modulation record steps while steady noise plays
// (PlayRecordStep). Three networks hear the same noise (uniform, peak 0.5) in blocks of
// `block`: one stepped, one left at `from` and one built at `to`.
struct RecordStep {
    double burstDb;    // stepped network's peak over the 300 ms after the step, in dB over the
                       // larger of the two steady networks' peaks there
    double settledDb;  // largest difference from the one built at `to` over the last 100 ms, in
                       // dB under that one's peak there
};

template <class Network>
RecordStep StepRecordUnderNoise(const Design& d, int32_t fs, int32_t block, const ModParams& from, const ModParams& to,
                                size_t stepAt, size_t total, uint32_t seed, size_t turnBackAfter = 0) {
    Network stepped(d.delays, d.a, d.b, block, fs, &from), stayed(d.delays, d.a, d.b, block, fs, &from),
        built(d.delays, d.a, d.b, block, fs, &to);
    const std::vector<float> x = Noise(total, seed, 0.5);
    const std::vector<float> y = PlayRecordStep(stepped, x, block, from, to, stepAt, turnBackAfter);
    const std::vector<float> ySteady = RunBlocks(stayed, x, block), yBuilt = RunBlocks(built, x, block);

    const auto window = [](const std::vector<float>& v, size_t a, size_t b) {
        return std::vector<float>(v.begin() + static_cast<long>(a), v.begin() + static_cast<long>(b));
    };
    const size_t burstEnd = stepAt + static_cast<size_t>(fs) * 3 / 10, lastFrom = total - static_cast<size_t>(fs) / 10;
    const double steady = std::max(Peak(window(ySteady, stepAt, burstEnd)), Peak(window(yBuilt, stepAt, burstEnd)));
    const double builtEnd = Peak(window(yBuilt, lastFrom, total));
    return RecordStep{20.0 * std::log10(Peak(window(y, stepAt, burstEnd)) / steady),
                      20.0 * std::log10(MaxDifference(window(y, lastFrom, total), window(yBuilt, lastFrom, total)) / builtEnd)};
}

// StepRecordUnderNoise over three noise seeds, the step 0.3 s in and the render 1 s longer,
// with a short decay (480 dB per second) so that the loop forgets the earlier record within
// the render: no pulse more than 1 dB over the steady level, and the last 100 ms within
// `settledBelowDb` of the network built at `to` (exactly equal when that is -HUGE_VAL).
template <class Network>
void ExpectRecordStepWithoutPulse(const Int32Array& delays, int32_t fs, int32_t block, const ModParams& from,
                                  const ModParams& to, double settledBelowDb, size_t turnBackAfter = 0) {
    const Design d = MakeDesign(delays, -480.0f, -960.0f, fs);
    const size_t stepAt = static_cast<size_t>(fs) * 3 / 10 / static_cast<size_t>(block) * static_cast<size_t>(block);
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        const RecordStep r =
            StepRecordUnderNoise<Network>(d, fs, block, from, to, stepAt, stepAt + static_cast<size_t>(fs), seed, turnBackAfter);
        SCOPED_TRACE(::testing::Message() << fs << " Hz, blocks of " << block << ", seed " << seed);
        EXPECT_LT(r.burstDb, 1.0);
        if (std::isinf(settledBelowDb)) {
            EXPECT_EQ(r.settledDb, -HUGE_VAL);
        } else {
            EXPECT_LT(r.settledDb, settledBelowDb);
        }
    }
}

// Before it has processed anything, and again after Reset, a network takes a new record
// whole at once: it answers an impulse exactly as one built with the record (a change of
// program before playing, or across a stream reset, has no earlier sound to glide from).
template <class Network>
void ExpectRecordTakenAtOnceWithNothingHeard(const Design& d, int32_t fs, int32_t block, const ModParams& from,
                                             const ModParams& to) {
    Network fresh(d.delays, d.a, d.b, block, fs, &from), played(d.delays, d.a, d.b, block, fs, &from),
        built(d.delays, d.a, d.b, block, fs, &to), builtToo(d.delays, d.a, d.b, block, fs, &to);
    fresh.SetModulation(to);
    RunBlocks(played, Noise(static_cast<size_t>(fs) / 10, 3), block);
    played.SetModulation(to);
    played.Reset();
    RunBlocks(builtToo, Noise(static_cast<size_t>(fs) / 10, 3), block);  // the same phases as `played`
    builtToo.Reset();
    const std::vector<float> x = Impulse(static_cast<size_t>(fs) / 5);
    EXPECT_EQ(RunBlocks(fresh, x, block), RunBlocks(built, x, block)) << "changed before playing";
    EXPECT_EQ(RunBlocks(played, x, block), RunBlocks(builtToo, x, block)) << "changed, then reset";
}

}  // namespace orlune::test
