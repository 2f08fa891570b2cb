// What a brain's mark costs: through the table it was handed, with the runner recording nothing
// (the usual case) and with it recording.
#include <benchmark/benchmark.h>

#include "race/brain_canvas.h"
#include "skitterun/ant_brain.h"

namespace {

using namespace skitterun;

void BM_CanvasMark(benchmark::State& state) {
  TCanvasRecorder recorder;
  recorder.SetRecording(state.range(0) != 0);
  const auto* canvas = static_cast<const SkitterunCanvas*>(recorder.Table());
  benchmark::DoNotOptimize(canvas);
  int x = 0;
  for (auto _ : state) {
    canvas->Mark(canvas->context, x & 63, 1, 0x66CCFF);
    ++x;
    if (recorder.HasOps() && (x & 1023) == 0) recorder.Take();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CanvasMark)->Arg(0)->ArgName("recording")->Arg(1);

}  // namespace
