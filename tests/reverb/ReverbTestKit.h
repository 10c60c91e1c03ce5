#pragma once
// What the reverb suites share: one prepared HRTF data set per rate and block size,
// running a reverb over a mono send in host-like blocks on top of silent outputs, and the
// check that every output path is heard and Reset silences it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "common/Signals.h"
#include "dsp/SampleBlock.h"
#include "reverb/ReverbOrlune.h"
#include "reverb/SendOutputDCBlock.h"
#include "spatial/HRTFDatabase.h"
#include "spatial/Quaternion.h"

namespace orlune::test {

struct Stereo {
    std::vector<float> left, right;
};

// Left plus right, sample by sample.
inline std::vector<float> Sum(const Stereo& s) {
    std::vector<float> m(s.left.size());
    for (size_t k = 0; k < m.size(); ++k) m[k] = s.left[k] + s.right[k];
    return m;
}

// Runs `input` through the reverb in blocks of `block` frames (the last one shorter) on
// top of outputs that hold `direct` (zero by default).
inline Stereo Render(ReverbOrlune& r, const std::vector<float>& input, int32_t block, float direct = 0.0f) {
    Stereo out;
    SampleBlock in(static_cast<size_t>(block)), l(static_cast<size_t>(block)), rr(static_cast<size_t>(block));
    for (size_t pos = 0; pos < input.size(); pos += static_cast<size_t>(block)) {
        const int32_t n = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(block), input.size() - pos));
        std::copy_n(input.begin() + static_cast<long>(pos), n, in.begin());
        std::fill(l.begin(), l.end(), direct);
        std::fill(rr.begin(), rr.end(), direct);
        r.ProcessBlock(in, l, rr, n);
        out.left.insert(out.left.end(), l.begin(), l.begin() + n);
        out.right.insert(out.right.end(), rr.begin(), rr.begin() + n);
    }
    return out;
}

// `x` through the send side of the network modes' DC blockers (SendOutputDCBlock, from
// rest): what a routing test's reconstruction of a mode feeds its own copy of the network.
inline std::vector<float> ThroughSendStage(const std::vector<float>& x, int32_t fs) {
    const auto n = static_cast<int32_t>(x.size());
    SendOutputDCBlock stage(fs, n);
    SampleBlock in(x.begin(), x.end()), l(x.size(), 0.0f), r(x.size(), 0.0f);
    std::vector<float> sent(x.size());
    stage.Add(in, l, r, n, [&](const SampleBlock& send, SampleBlock&, SampleBlock&) {
        std::copy_n(send.begin(), n, sent.begin());
    });
    return sent;
}

// `s` through the output side of the network modes' DC blockers (SendOutputDCBlock, from
// rest): what a routing test's reconstruction of a mode's output from its lines passes
// before it meets the output.
inline Stereo ThroughOutputStage(const Stereo& s, int32_t fs) {
    const auto n = static_cast<int32_t>(std::min(s.left.size(), s.right.size()));
    SendOutputDCBlock stage(fs, n);
    SampleBlock l(static_cast<size_t>(n), 0.0f), r(static_cast<size_t>(n), 0.0f);
    stage.AddOutput(l, r, n, [&](SampleBlock& left, SampleBlock& right) {
        std::copy_n(s.left.begin(), n, left.begin());
        std::copy_n(s.right.begin(), n, right.begin());
    });
    return {std::vector<float>(l.begin(), l.end()), std::vector<float>(r.begin(), r.end())};
}

// One prepared data set per rate and block size, shared by the tests, set to `mode` (full
// responses, as with spatialization on, unless asked otherwise) with the head facing ahead.
// An interaural-delay limit of 1 keeps the renderers' rings small.
inline HRTFDatabase* Database(int32_t fs, int32_t block, int32_t mode = HRTFDatabase::kFullResponses) {
    static std::map<std::pair<int32_t, int32_t>, std::unique_ptr<HRTFDatabase>> sets;
    auto& db = sets[{fs, block}];
    if (!db) db = std::make_unique<HRTFDatabase>(block, fs, 0, 1.0f, 1.0f, true);
    db->orientation = Quaternion(1.0f, 0.0f, 0.0f, 0.0f);
    db->SetMode(mode);
    return db.get();
}

// Each of the four paths (spatialization and spin on or off; `make(spatial, spin)` builds
// the reverb) is heard on both sides over the second half of `frames` of noise, stays
// finite, and gives silence after Reset.
template <class MakeReverb>
void ExpectEveryPathHeardAndResetSilent(MakeReverb make, int32_t block, size_t frames) {
    for (const bool spatial : {false, true}) {
        for (const bool spin : {false, true}) {
            auto r = make(spatial, spin);
            const Stereo y = Render(*r, Noise(frames, 3), block);
            EXPECT_TRUE(AllFinite(y.left) && AllFinite(y.right)) << spatial << spin;
            EXPECT_GT(Energy(y.left, frames / 2), 1e-3) << spatial << spin;
            EXPECT_GT(Energy(y.right, frames / 2), 1e-3) << spatial << spin;
            r->Reset();
            const Stereo quiet = Render(*r, std::vector<float>(4096, 0.0f), block);
            EXPECT_EQ(Peak(quiet.left) + Peak(quiet.right), 0.0f) << spatial << spin;
        }
    }
}

}  // namespace orlune::test
