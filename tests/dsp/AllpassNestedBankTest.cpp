#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "DspTestUtil.h"
#include "dsp/AllpassNestedBank.h"
#include "dsp/ProcessorTier.h"

using namespace orlune;
using namespace orlune::test;

namespace {

using Chain = IIRFilterAllpassNestedMod;

// Eight two-stage chains of assorted lengths, depths, phases and rates (chain 3 without
// modulation, so its interpolators sit at whole samples), built twice. Every stage runs at
// its own multiple of `rate`, so that a lane stepped by another lane's step goes astray.
std::vector<std::unique_ptr<Chain>> MakeChains(float rate) {
    std::vector<std::unique_ptr<Chain>> chains;
    const int32_t outer[8] = {97, 211, 13, 150, 64, 7, 333, 41};
    const int32_t inner[8] = {31, 89, 5, 70, 29, 2, 120, 17};  // chain 5 reads where it writes
    const float depth[8] = {0.25f, 0.5f, 0.25f, 0.0f, 0.4f, 0.5f, 0.1f, 0.3f};
    const float outerRate[8] = {1.0f, 1.3f, 0.7f, 1.9f, 0.45f, 1.15f, 2.3f, 0.85f};
    const float innerRate[8] = {0.6f, 1.7f, 1.1f, 0.35f, 2.1f, 0.9f, 1.45f, 1.25f};
    for (int32_t c = 0; c < 8; ++c) {
        const float g = 0.3f + 0.05f * static_cast<float>(c);
        const std::vector<float> phases = {0.07f * static_cast<float>(c), 0.5f + 0.03f * static_cast<float>(c)};
        chains.push_back(std::make_unique<Chain>(std::vector<float>{g, -g}, std::vector<int32_t>{outer[c], inner[c]},
                                                 std::max(outer[c], inner[c]), 64, 48000, rate * outerRate[c],
                                                 depth[c], phases, 0, true));
        chains.back()->SetModulation(rate * innerRate[c], depth[c], 1);
    }
    return chains;
}

void ExpectSameState(const Chain& a, const Chain& b, int32_t c) {
    for (const Chain *s = &a, *t = &b; s != nullptr; s = s->next.get(), t = t->next.get()) {
        for (int k = 0; k < 4; ++k) EXPECT_EQ(s->lanePhases[k], t->lanePhases[k]) << c;
        EXPECT_EQ(s->outputHistory.writeIndex, t->outputHistory.writeIndex) << c;
        EXPECT_EQ(s->outputHistory.samples, t->outputHistory.samples) << c;
        EXPECT_EQ(s->inputHistory.samples, t->inputHistory.samples) << c;
    }
    for (int k = 0; k < 4; ++k) EXPECT_EQ(a.quadState[k], b.quadState[k]) << c;
}

}  // namespace

// The bank against eight chains' own Tick4Allpass or Tick4, in blocks of 64 samples, bit
// for bit: outputs, interpolator states, phases, rings and positions, with every
// instruction set this processor runs, with the rings reached through 32-bit offsets and
// through their addresses. Rates from a slow sweep to one that moves the reads
// every few samples (each stage its own), so that reads wrap, cross whole samples and sit
// still.
TEST(AllpassNestedBank, RunsEightChainsExactlyAsTheirOwnFourLaneTicks) {
    using Family = AllpassNestedBank::Family;
    const int32_t widest = AllpassNestedBank::Tier();
    const SampleBlock in = Noise<SampleBlock>(8 * 3000);
    for (bool byAddress : {false, true})
    for (int32_t tier : {ProcessorTier::kAvx512, ProcessorTier::kAvx2, ProcessorTier::kSse2})
    for (auto [family, rate] : {std::pair{Family::kAllpass, 0.9f}, {Family::kAllpass, 7.0f}, {Family::kAllpass, 61.0f},
                                {Family::kLinear, 0.9f}, {Family::kLinear, 61.0f}}) {
        if (!AllpassNestedBank::SelectTier(tier)) continue;
        AllpassNestedBank::AlwaysGatherByAddress(byAddress);
        const bool wide = tier >= ProcessorTier::kAvx2;
        {
            auto banked = MakeChains(rate), plain = MakeChains(rate);
            AllpassNestedBank bank;
            IIRFilterAllpassNestedMod* heads[8];
            for (int c = 0; c < 8; ++c) heads[c] = banked[static_cast<size_t>(c)].get();
            for (size_t start = 0; start < 3000; start += 64) {
                // One to three samples one at a time first, as the owners run a block's
                // head, so that the write positions leave multiples of four and the
                // four-sample writes wrap.
                for (size_t h = 0; h < 1 + start / 64 % 3; ++h) {
                    for (size_t c = 0; c < 8; ++c) {
                        const float x = in[c];
                        const bool linear = family == Family::kLinear;
                        EXPECT_EQ(linear ? banked[c]->Tick(x) : banked[c]->TickAllpass(x),
                                  linear ? plain[c]->Tick(x) : plain[c]->TickAllpass(x));
                    }
                }
                for (Chain* h : heads) {
                    h->PreparePhases4();
                    h->PackQuadState();
                }
                for (auto& p : plain) {
                    p->PreparePhases4();
                    p->PackQuadState();
                }
                bank.Begin(heads, family);
                EXPECT_EQ(bank.Wide(), wide);
                for (size_t i = start; i < std::min<size_t>(start + 64, 3000); i += 4) {
                    Float4 rows[8], expect[8];
                    for (size_t c = 0; c < 8; ++c) {
                        rows[c] = LoadFloat4(&in[8 * i + 4 * c]);
                        expect[c] = family == Family::kAllpass ? plain[c]->Tick4Allpass(rows[c]) : plain[c]->Tick4(rows[c]);
                    }
                    bank.Tick4(rows);
                    for (int c = 0; c < 8; ++c) {
                        for (int k = 0; k < 4; ++k) ASSERT_EQ(rows[c][k], expect[c][k]) << byAddress << " " << tier << " " << rate << " " << i << " " << c;
                    }
                }
                bank.End();
                for (Chain* h : heads) {
                    h->RestorePhase();
                    h->UnpackQuadState();
                }
                for (auto& p : plain) {
                    p->RestorePhase();
                    p->UnpackQuadState();
                }
            }
            for (int c = 0; c < 8; ++c) ExpectSameState(*banked[static_cast<size_t>(c)], *plain[static_cast<size_t>(c)], c);
        }
    }
    AllpassNestedBank::SelectTier(widest);
    AllpassNestedBank::AlwaysGatherByAddress(false);
}
