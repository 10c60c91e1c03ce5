#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <vector>

#include "dsp/APLoopShifterIIR.h"
#include "dsp/DspTestUtil.h"
#include "dsp/ToneProbe.h"

using namespace orlune;
using namespace orlune::test;

namespace {

constexpr int32_t kRate = 48000;

std::vector<float> Burst(double freq, size_t length, size_t total) {
    auto x = Sine(freq, kRate, length, 0.5);
    x.resize(total, 0.0f);
    return x;
}

size_t FirstNonZeroAfter(const std::vector<float>& x, size_t from) {
    for (size_t i = from; i < x.size(); ++i)
        if (x[i] != 0.0f) return i;
    return x.size();
}

}  // namespace

TEST(APLoopShifterIIR, UnshiftedImpulseReturnsThroughTheFrequencyShifterAlone) {
    // Ratio 1 mutes the pitch shifter; slide 0 makes the frequency shifter a delay of
    // max(1024, maxBlock) + 512. Allpass gain 0 and no modulation leave pure delays.
    struct Case {
        int32_t maxBlock;
        int32_t block;
    };
    for (const Case c : {Case{512, 512}, Case{512, 64}, Case{2048, 2048}, Case{2048, 300}}) {
        SCOPED_TRACE(testing::Message() << c.maxBlock << " / " << c.block);
        APLoopShifterIIR loop({31}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0, 1.0f, c.maxBlock, kRate);
        loop.SetModPhase(0.0);
        std::vector<float> in(12000, 0.0f);
        in[0] = 1.0f;
        const auto out = Stream(loop, in, c.block);
        const size_t expected = static_cast<size_t>(c.maxBlock + std::max(1024, c.maxBlock) + 512 + 31);
        EXPECT_EQ(FirstNonZeroAfter(out, 1), expected);
        // It comes back scaled by the 3 Hz modulator, which it passed before the allpass
        // (table position = time), and by the band-pass, whose response starts with b0.
        const double am = std::cos(2.0 * kPi * 3.0 * static_cast<double>(expected - 31) / kRate);
        EXPECT_NEAR(out[expected], 0.75925344 * am, 1e-5);
    }
}

TEST(APLoopShifterIIR, LoopDelayDoesNotDependOnTheBlockLength) {
    // maxBlock is the loop's period, not a limit on the blocks: shorter blocks and longer
    // ones (which run in pieces) give the same output, sample for sample.
    const auto in = Burst(700.0, 3000, 24000);
    std::vector<std::vector<float>> outs;
    const int32_t blocks[] = {512, 64, 333, 1500, 4096, 24000};
    for (const int32_t block : blocks) {
        APLoopShifterIIR loop({113, 157}, -10.0f, -20.0f, 0.6f, 0.125f, 0.125f, 40, 1.5f, 512, kRate);
        outs.push_back(Stream(loop, in, block));
    }
    for (size_t k = 1; k < outs.size(); ++k) EXPECT_EQ(outs[k], outs[0]) << blocks[k];
}

TEST(APLoopShifterIIR, EveryPassMovesTheSoundByTheSlideOnceMore) {
    // maxBlock 4096: a pass takes 4096 + 4608 + 31 samples, longer than the burst, so the
    // repetitions stand apart. The 3 Hz amplitude modulation is placed near its crest at
    // the first repetition.
    constexpr size_t kPass = 4096 + 4608 + 31;
    APLoopShifterIIR loop({31}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 100, 1.0f, 4096, kRate);
    loop.SetModPhase(kRate - (kPass + 2048));
    const auto out = Stream(loop, Burst(1000.0, 4096, 2 * kPass + 4096), 4096);
    const auto level = [&](size_t pass, double f) { return ToneLevel(out, pass * kPass + 1024, 2048, f, kRate); };
    EXPECT_GT(level(1, 1100.0), 0.3);
    EXPECT_LT(level(1, 1000.0), 0.01 * level(1, 1100.0));
    EXPECT_GT(level(2, 1200.0), 0.2);
    EXPECT_LT(level(2, 1100.0), 0.01 * level(2, 1200.0));
}

TEST(APLoopShifterIIR, OctaveUpAddsATransposedCopyToEachPass) {
    constexpr double kBinHz = kRate / 4096.0;
    constexpr size_t kPass = 4096 + 4096 + 31;  // through the pitch shifter
    APLoopShifterIIR loop({31}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0, 2.0f, 4096, kRate);
    loop.SetModPhase(kRate - (kPass + 2048));
    const auto out = Stream(loop, Burst(64 * kBinHz, 8192, kPass + 8192), 4096);
    // No decay asked: the pass keeps kPassCeilingDb (0.65).
    EXPECT_GT(ToneLevel(out, kPass + 2048, 2048, 128 * kBinHz, kRate), 0.15);
}

// Both shifters' copies of a pass can meet on one frequency and return more than entered:
// with no decay asked, the loop still dies while the pitch shifter sounds, whether the
// ratio was there from the start or set while the loop plays (from unity, where the
// frequency shifter alone returns less than it is given and the damping stays a unity
// gain). An octave down, slid down or up, and a semitone down, where the low bins stay
// in place, at 16000 Hz with the loop lengths of a 5 m room: the tenth second holds less
// than the third (about 60 dB less). Designed from the rate alone, it held 5 to 8 dB
// more.
TEST(APLoopShifterIIR, NoPassReturnsMoreThanEnteredIt) {
    constexpr int32_t kFs = 16000;
    const std::vector<int32_t> delays = {293, 313, 269, 251, 311, 271, 271, 173};
    struct Case {
        float ratio;
        int32_t slide;
        float allpassGain;
    };
    for (const Case c : {Case{0.5f, -1000, 0.85f}, Case{0.5f, 150, 0.85f}, Case{0.94387f, 0, 0.85f}}) {
        for (const bool setWhilePlaying : {false, true}) {
            APLoopShifterIIR loop(delays, 0.0f, 0.0f, c.allpassGain, 0.125f, 0.125f, c.slide,
                                  setWhilePlaying ? 1.0f : c.ratio, 512, kFs);
            auto x = Noise(kFs / 2, 3, 0.25);
            x.resize(kFs, 0.0f);
            std::vector<float> y = RunBlocks(loop, x, 512);
            if (setWhilePlaying) {
                EXPECT_EQ(loop.damping->b, 1.0f);
                loop.SetPitchRatio(c.ratio);
            }
            const std::vector<float> rest = RunBlocks(loop, std::vector<float>(9 * kFs, 0.0f), 512);
            y.insert(y.end(), rest.begin(), rest.end());
            const double third = Energy(y, 2 * kFs, 3 * kFs), tenth = Energy(y, 9 * kFs, 10 * kFs);
            EXPECT_GT(third, 0.0);
            EXPECT_LT(tenth, third) << c.ratio << " " << c.slide << " " << c.allpassGain << " " << setWhilePlaying << ": "
                                    << 10.0 * std::log10(tenth / third) << " dB";
        }
    }
}

// While the pitch shifter sounds the damping takes at least kPassCeilingDb from every pass,
// which is meant to leave 1 dB of loss per pass beyond what both shifters' copies give back.
// With no decay asked, after half a second of noise the loop's tail falls from its level
// at 2 s to its level at 8 s (a third of a second each, the amplitude modulator's period)
// by at least 1 dB per pass, a pass taken as the shortest one (through the frequency
// shifter: 512 + 1024 + 512 samples, plus the allpasses of a 5 m room). The cases are the
// slowest tails of this measure in a sweep at 16000 and 48000 Hz ("Pitch Shift" every 0.5
// semitone with "Pitch Slide" 0, +-5, 20, 50, 100, 200, 500 and 1000 Hz, and every 0.1
// semitone from -4 to 4 with slides 0, +-2, 5 and 10 Hz; "Echo" 0, 0.5 and 1), one per
// "Echo": 1.54, 1.94 and 1.71 dB per pass. A ceiling of -2.5 dB leaves the last 0.43 dB.
TEST(APLoopShifterIIR, EveryPassLosesADecibelBeyondWhatTheShiftersGiveBack) {
    const std::vector<int32_t> room16k = {293, 313, 269, 251, 311, 271, 271, 173};
    const std::vector<int32_t> room48k = {617, 613, 911, 617, 709, 883, 643, 587};
    struct Case {
        int32_t fs;
        const std::vector<int32_t>* delays;
        float semitones;
        int32_t slide;
        float allpassGain;  // "Echo" 0, 0.5, 1
    };
    for (const Case c : {Case{48000, &room48k, -2.4f, 0, 0.85f}, Case{16000, &room16k, -1.2f, 5, 0.425f},
                         Case{48000, &room48k, -1.1f, 0, 0.0f}}) {
        int32_t allpasses = 0;
        for (const int32_t d : *c.delays) allpasses += d;
        const double shortestPass = static_cast<double>(512 + 1024 + 512 + allpasses) / c.fs;
        const auto ratio = static_cast<float>(std::pow(2.0, c.semitones / 12.0));
        APLoopShifterIIR loop(*c.delays, 0.0f, 0.0f, c.allpassGain, 0.125f, 0.125f, c.slide, ratio, 512, c.fs);
        const auto second = static_cast<size_t>(c.fs), third = second / 3;
        auto x = Noise(second / 2, 1, 0.5);
        x.resize(8 * second + third, 0.0f);
        const std::vector<float> y = RunBlocks(loop, x, 512);
        const double at2 = Energy(y, 2 * second, 2 * second + third), at8 = Energy(y, 8 * second, 8 * second + third);
        ASSERT_GT(at8, 0.0);
        const double perPass = 10.0 * std::log10(at2 / at8) / 6.0 * shortestPass;
        EXPECT_GE(perPass, 1.0) << c.fs << " Hz, " << c.semitones << " semitones, slide " << c.slide
                                << ", allpass gain " << c.allpassGain;
    }
}

TEST(APLoopShifterIIR, SettersActOnlyOnNewValues) {
    APLoopShifterIIR loop({50}, -20.0f, -20.0f, 0.5f, 0.125f, 0.125f, 100, 1.5f, 512, kRate);
    Stream(loop, Burst(500.0, 6000, 6000), 512);

    loop.pitchShifter->sumPhase[5] = 1.25f;
    loop.pitchShifter->lastPhase[5] = 0.75f;
    loop.SetPitchRatio(1.5f);
    loop.SetPitchRatio(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(loop.pitchShifter->sumPhase[5], 1.25f);
    EXPECT_EQ(loop.pitchShifter->lastPhase[5], 0.75f);
    EXPECT_EQ(loop.pitchShifter->ratio, 1.5f);
    loop.SetPitchRatio(2.0f);
    EXPECT_EQ(loop.pitchShifter->ratio, 2.0f);
    EXPECT_EQ(loop.pitchShifter->sumPhase[5], 0.0f);
    EXPECT_EQ(loop.pitchShifter->lastPhase[5], 0.0f);

    loop.frequencyShifter->tableFilled = 7777;
    loop.SetPitchSlide(100);
    EXPECT_EQ(loop.frequencyShifter->tableFilled, 7777);
    loop.SetPitchSlide(-250);
    EXPECT_EQ(loop.frequencyShifter->shift, -250);
    EXPECT_EQ(loop.frequencyShifter->tableFilled, 0);
}

TEST(APLoopShifterIIR, ChainOrderResetAndRebuild) {
    APLoopShifterIIR loop({50, 70}, -6.0f, -6.0f, 0.5f, 0.125f, 0.125f, 100, 1.5f, 512, kRate);
    ASSERT_EQ(loop.stages.size(), 7u);
    EXPECT_EQ(loop.stages.front(), loop.shifterSum);
    EXPECT_EQ(loop.stages[1], loop.modulator);
    EXPECT_EQ(loop.stages[2], loop.modulatedDelay);
    EXPECT_EQ(loop.stages[5], loop.damping);
    EXPECT_EQ(loop.stages.back(), loop.bandPass);
    EXPECT_EQ(loop.chain.stages, loop.stages);
    EXPECT_EQ(loop.shifterSum->stages, (std::vector<IIRFilter*>{loop.frequencyShifter.get(), loop.pitchShifter.get()}));

    // Reset reaches the shifters through the chain: the tail stops at once.
    Stream(loop, Burst(440.0, 5000, 5000), 512);
    loop.Reset();
    const auto silent = Stream(loop, std::vector<float>(12000, 0.0f), 512);
    EXPECT_EQ(FirstNonZeroAfter(silent, 0), silent.size());

    // Init again through the base interface rebuilds the shifters with their settings.
    APLoopIIR& base = loop;
    base.Init({40}, -6.0f, -6.0f, 0.5f, 3, 3, 0.125f, 0.125f, 1024, 44100);
    ASSERT_NE(loop.pitchShifter, nullptr);
    ASSERT_NE(loop.frequencyShifter, nullptr);
    EXPECT_EQ(loop.pitchShifter->ratio, 1.5f);
    EXPECT_EQ(loop.frequencyShifter->shift, 100);
    EXPECT_EQ(loop.frequencyShifter->tableLength, 44100);
    EXPECT_EQ(loop.stages.size(), 6u);
    EXPECT_EQ(loop.chain.stages, loop.stages);
    const auto out = Stream(loop, Burst(440.0, 3000, 8000), 1024);
    EXPECT_EQ(out.size(), 8000u);
}

// After a burst the loop holds only the plug-in's +-1e-18 floor: nothing it does to that
// floor is subnormal arithmetic, at a decay that keeps the return and at one so steep that
// a pass returns nothing. Quarter periods of the 3 Hz modulation and of the slide's
// oscillator are exactly zero in their tables.
TEST(APLoopShifterIIR, AQuietFloorCostsNoSubnormalArithmetic) {
    const std::vector<int32_t> room = {1289, 1151, 911, 977, 1039, 1201, 1129, 1447};
    std::vector<int32_t> large(room);
    for (int32_t& d : large) d *= 3;
    struct Case {
        const std::vector<int32_t>* delays;
        float allpassGain;
        int32_t slide;
        bool returns;
    };
    for (const Case c : {Case{&room, 0.0f, 0, true}, Case{&room, 0.425f, 50, true}, Case{&large, 0.0f, 50, false}}) {
        SCOPED_TRACE(c.delays->front());
        APLoopShifterIIR loop(*c.delays, -600.0f, -600.0f, c.allpassGain, 0.125f, 0.125f, c.slide, 2.0f, 512, kRate);
        EXPECT_EQ(loop.damping->b != 0.0f, c.returns);
        EXPECT_EQ(loop.modulator->table[kRate / 12], 0.0f);
        EXPECT_EQ(loop.modulator->table[3 * kRate / 12], 0.0f);
        if (c.slide == 50) {
            EXPECT_EQ(loop.frequencyShifter->sinTable[kRate / 2 / 50], 0.0f);
            EXPECT_EQ(loop.frequencyShifter->cosTable[kRate / 4 / 50], 0.0f);
        }
        auto in = Sine(700.0, kRate, 512 * 20, 0.5);
        in.resize(512 * 500);
        for (size_t k = 512 * 20; k < in.size(); ++k) in[k] = (k / 512) % 2 == 0 ? 1e-18f : -1e-18f;
        const auto out = Stream(loop, in, 512);
        ASSERT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return std::isfinite(v); }));
        SampleBlock block(512), y(512);
        EXPECT_FALSE(MeetsSubnormals([&] {
            for (int k = 0; k < 100; ++k) {
                std::fill(block.begin(), block.end(), k % 2 == 0 ? 1e-18f : -1e-18f);
                loop.Process(block, y, 512);
            }
        }));
    }
}

// The loop of both shifters is chaotic in the last bit of every transform (the phase
// vocoder's unwrap and table index round, and the loop feeds each pass back through
// both), so any other rounding of either transform shows up as a waveform difference.
// Its output on half a second of noise at +12 semitones with a 40 Hz slide is held to the
// render of an earlier build (every 250th sample of the first second), within 1e-6 of
// its peak: the factory programs that use the loop keep their sound.
TEST(APLoopShifterIIR, NoiseThroughTheLoopKeepsItsEarlierRender) {
    constexpr float kRecorded[] = {
        -0.2635445, 0.484256506, 0.127960145, -0.206703424, 0.245058239, 0.497491241, 0.435505629, 0.210635304,
        -0.0356179848, -0.0470982417, -0.142406598, 0.352069944, 0.294682503, -0.248437703, -0.245803624, 0.175091445,
        -0.183800101, 0.261449993, 0.287073821, 0.184926793, -0.164782181, 0.109004021, 0.0239757728, 0.310063779,
        0.353839099, 0.148875639, -0.326445132, -0.248508424, 0.179586619, -0.234300047, -0.0474922806, 0.328634769,
        -0.115740433, -0.427816719, -0.380178988, 0.0102373958, -0.28385675, 0.350109696, -0.629649162, -0.381595016,
        -0.270565808, 0.00625693798, 0.234045684, -0.0559611917, 0.356736004, 0.418646187, 0.24681437, 0.014874775,
        0.374267787, -0.0362961926, -0.242895886, -0.410239279, 0.313356131, -0.0794824138, -0.429208815, -0.212275907,
        -0.0654323399, -0.110013217, 0.373882622, -0.254090726, -0.128228292, -0.128186598, 0.41810903, 0.0889718011,
        0.287354171, 0.269025624, -0.786827862, 0.628545821, -0.460732758, -0.0617716312, -0.273316562, -0.431646794,
        -0.122313961, 0.131706178, 0.43189314, 0.321293354, -0.334803313, -0.0250207633, 0.169727504, -0.464203864,
        0.0215094052, 0.389434785, 0.332382232, -0.289515495, -0.0375508368, -0.353883088, -0.533152997, -0.163132846,
        0.196213335, -0.135279983, 0.21414493, 0.413454771, 0.102405317, 0.25019902, -0.41673243, -0.0417880267,
        -0.171859026, 0.20293884, 0.154517218, -0.275255263, 0.327727675, 0.320267886, 0.120778531, -0.0884140134,
        -0.142996311, 0.0177798793, 0.140623689, 0.0803382322, -0.0168498643, 0.0490520485, -0.0288331024, 0.0161131136,
        -0.0231370106, 0.0117405606, 0.00524735451, -0.00274908915, 0.010198351, 0.00492365612, 0.0393849313, -0.00701446459,
        0.000487774611, 0.00589089841, -0.0637664646, 0.0407271124, 0.0660226047, 0.0316172875, 0.00224544946, 0.0365125239,
        -0.00995357241, -0.002406304, 0.00298236497, -0.0161659848, -0.0239804778, 0.0169202089, 0.00721812434, -0.0303180777,
        0.00311741326, 0.00172206131, 0.01729149, 0.0128881065, 0.00376463495, 0.00883495715, 0.00112154125, -0.00332840579,
        0.00257689669, -0.00115774304, -0.00126560254, -0.00106450217, -0.00225379947, 0.000343701104, -0.00299920188, -0.001143998,
        0.0086249616, -0.000300946558, -0.00611124467, -0.00141482928, 0.00370822195, -0.0027620187, 0.0036829405, -0.00590990344,
        -0.00710104359, -0.00381890615, 0.00431720866, 0.000459550414, 0.00188069197, -0.00341100013, -0.00290218531, -0.00346912025,
        0.00168200152, -0.0012079922, -0.00155590638, -0.00100685586, 0.00244949129, 0.000767351943, 0.000377348188, -0.000608070637,
        0.000137187424, 0.000114959941, -2.81668326e-05, 7.88541729e-05, -0.000404588704, 0.000219203532, 0.000336538069, -0.000587484508,
        -0.000347234454, 0.000635666889, 0.000261435605, -0.000671014539, 0.000552809041, 0.000219056426, 0.00027236162, 0.000594483863
    };
    constexpr size_t kStride = 250;
    std::vector<float> in(std::size(kRecorded) * kStride, 0.0f);
    uint32_t state = 1;
    for (size_t i = 0; i < 24000; ++i) {
        state = state * 1664525u + 1013904223u;
        in[i] = static_cast<float>(static_cast<int32_t>(state >> 8) - 8388608) / 16777216.0f;
    }
    APLoopShifterIIR loop({113, 157}, -10.0f, -20.0f, 0.6f, 0.125f, 0.125f, 40, 2.0f, 512, kRate);
    const auto out = Stream(loop, in, 512);
    float peak = 0.0f;
    for (const float v : kRecorded) peak = std::max(peak, std::fabs(v));
    for (size_t k = 0; k < std::size(kRecorded); ++k) ASSERT_NEAR(out[k * kStride], kRecorded[k], 1e-6f * peak) << k * kStride;
}
