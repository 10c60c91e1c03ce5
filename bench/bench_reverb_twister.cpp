// Cost of the "Twister" reverb (mode 2) at 48000 Hz in 512-frame blocks: the reverb object
// alone with spatialization on (64 lines rendered through their HRTF pairs) and off
// (panned), with the delay and wind modulation running.

#include <benchmark/benchmark.h>

#include "bench/ReverbBench.h"
#include "reverb/ReverbErato.h"
#include "spatial/HRTFDatabase.h"

using namespace orlune;

namespace {

constexpr int32_t kRate = 48000;
constexpr int32_t kBlock = 512;

void TwisterReverbAlone(benchmark::State& state) {
    const bool spatialization = state.range(0) != 0;
    HRTFDatabase database(kBlock, kRate, spatialization ? 0 : 1, 50.0f, 1.0f, true);
    ReverbErato reverb(kRate, kBlock, &database, 215, spatialization, false, {7.0f, 9.0f, 8.0f}, {0.0f, 0.0f, 0.0f},
                       0.5f, 0.3f, 0.2f, -30.0f, -90.0f);
    bench::RunReverb(state, reverb, kBlock, kRate);
}

}  // namespace

BENCHMARK(TwisterReverbAlone)->ArgName("spatial")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
