// The editor's drawing cost: a full repaint of the 600 x 325 picture (what every 40 ms
// tick does when any control changed), and the tick when nothing changed.
#include <benchmark/benchmark.h>

#include "framework/graphics/IGraphics.h"
#include "plugin/Orlune.h"
#include "plugin/editor/OrluneEditor.h"

namespace {

void BM_EditorFullRepaint(benchmark::State& state) {
    orlune::Orlune plug(nullptr);
    plug.NotifyAllParameters();
    orlune::IGraphics& g = plug.Editor()->Graphics();
    for (auto _ : state) {
        g.PaintAll();
        benchmark::DoNotOptimize(g.Surface().Pixels().data());
    }
}
BENCHMARK(BM_EditorFullRepaint)->Unit(benchmark::kMicrosecond);

void BM_EditorIdleTick(benchmark::State& state) {
    orlune::Orlune plug(nullptr);
    orlune::IGraphics& g = plug.Editor()->Graphics();
    while (g.Tick()) {
    }
    for (auto _ : state) benchmark::DoNotOptimize(g.Tick());
}
BENCHMARK(BM_EditorIdleTick)->Unit(benchmark::kMicrosecond);

}  // namespace
