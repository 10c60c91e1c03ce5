/*
 * Tests the IIRFilter base on its own through a subclass that only sets coefficients. The tests
 * cover division by the first denominator coefficient, the recursion, splitting a signal into
 * short blocks, in-place calls, Reset, zero-length calls and copying the base state.
 */
#include <gtest/gtest.h>

#include "dsp/IIRFilter.h"

using namespace orlune;

namespace {

// A block that keeps all its state in the base part: coefficients set directly.
class DirectFilter : public IIRFilter {
public:
    using IIRFilter::Process;
    // From the tests, `av` is the denominator, with av[0] as the divisor, and `bv` is the
    // numerator.
    DirectFilter(std::initializer_list<float> av, std::initializer_list<float> bv) { SetCoefficients(av, bv); }
};

// Copies the input into a SampleBlock, runs one Process call over all of it and returns the
// output.
std::vector<float> RunBlock(IIRFilter& f, std::vector<float> in) {
    SampleBlock x(in.begin(), in.end()), y(in.size());
    f.Process(x, y, static_cast<int32_t>(in.size()));
    return {y.begin(), y.end()};
}

}  // namespace

TEST(IIRFilter, FirWithSingleDenominatorDividesByA0) {
    // With a0 = 2 every tap is halved: the impulse gives 0.5, 0.25 and 0.125, and the 4 at index 4
    // gives 4 × 0.5 = 2.
    DirectFilter f({2.0f}, {1.0f, 0.5f, 0.25f});
    EXPECT_EQ(RunBlock(f, {1, 0, 0, 0, 4}), (std::vector<float>{0.5f, 0.25f, 0.125f, 0.0f, 2.0f}));
}

TEST(IIRFilter, OnePoleRecursionDecaysGeometrically) {
    // Since a1 = -0.5, y[n] = x[n] + 0.5·y[n-1], which halves the output on each step after the
    // impulse.
    DirectFilter f({1.0f, -0.5f}, {1.0f});
    const auto y = RunBlock(f, {1, 0, 0, 0});
    EXPECT_EQ(y, (std::vector<float>{1.0f, 0.5f, 0.25f, 0.125f}));
}

TEST(IIRFilter, ManyShortBlocksEqualOneLongBlockAndInPlaceIsAllowed) {
    // The copies are taken before any samples run, so all three filters start from silence.
    DirectFilter whole({1.0f, -0.9f, 0.2f}, {0.3f, 0.2f, 0.1f}), split = whole, inplace = whole;
    std::vector<float> in(37);
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>((i * 7919) % 13) - 6.0f;
    const auto expected = RunBlock(whole, in);
    std::vector<float> got;
    for (size_t s = 0; s < in.size(); s += 5) {
        const auto part = RunBlock(split, std::vector<float>(in.begin() + s, in.begin() + std::min(in.size(), s + 5)));
        got.insert(got.end(), part.begin(), part.end());
    }
    EXPECT_EQ(got, expected);
    SampleBlock buf(in.begin(), in.end());
    // With no frame count, Process runs the whole block, writing over its own input.
    inplace.Process(buf, buf);
    EXPECT_EQ(std::vector<float>(buf.begin(), buf.end()), expected);
}

TEST(IIRFilter, ResetReturnsToSilenceAndKeepsIndicesAndCoefficients) {
    DirectFilter f({1.0f, -0.5f}, {1.0f, 1.0f, 1.0f});
    RunBlock(f, {1, 2, 3, 4, 5});
    // Reset has to clear the history samples but leave both write indices where they were.
    const int32_t wx = f.inputHistory.writeIndex, wy = f.outputHistory.writeIndex;
    f.Reset();
    EXPECT_EQ(f.inputHistory.writeIndex, wx);
    EXPECT_EQ(f.outputHistory.writeIndex, wy);
    DirectFilter fresh({1.0f, -0.5f}, {1.0f, 1.0f, 1.0f});
    EXPECT_EQ(RunBlock(f, {1, 0, 0, 2}), RunBlock(fresh, {1, 0, 0, 2}));
}

TEST(IIRFilter, ZeroFramesAndEmptyInputChangeNothing) {
    DirectFilter f({1.0f, -0.5f}, {1.0f});
    SampleBlock empty, out(4, 9.0f), one{1.0f};
    // A count of 0 and an empty input must leave `out` and the filter state untouched; the impulse
    // response that follows shows the state is still fresh.
    f.Process(one, out, 0);
    f.Process(empty, out);
    EXPECT_EQ(out[0], 9.0f);
    EXPECT_EQ(RunBlock(f, {1, 0}), (std::vector<float>{1.0f, 0.5f}));
}

TEST(IIRFilter, AssignmentCopiesTheWholeBaseState) {
    DirectFilter f({1.0f, -0.7f}, {0.5f, 0.5f}), g({1.0f}, {1.0f});
    RunBlock(f, {1, -1, 3});
    // Assigning through the base reference must carry over the coefficients, `na` and both
    // histories, so `g` then continues exactly as `f` does.
    static_cast<IIRFilter&>(g) = f;
    EXPECT_EQ(g.na, 2);
    EXPECT_EQ(g.inputHistory.writeIndex, f.inputHistory.writeIndex);
    EXPECT_EQ(RunBlock(g, {0.5f, 2, 0, 0}), RunBlock(f, {0.5f, 2, 0, 0}));
}
