// What a brain's drawing costs: a mark through the table it was handed, with the runner recording
// nothing (the usual case) and with it recording; the default lineup's races when Mapper draws
// against a Mapper that draws nothing; and the window's repaint of a board with a few hundred
// marks.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <random>

#include "draw/canvas_marks.h"
#include "draw/surface.h"
#include "plugin/brain_canvas.h"
#include "plugin/brain_library.h"
#include "runner/race_job.h"
#include "skitterun/ant_brain.h"

namespace {

using namespace skitterun;

void BM_CanvasMark(benchmark::State& state) {
  TCanvasRecorder recorder;
  recorder.SetRecording(state.range(0) != 0);
  const auto* canvas = static_cast<const SkitterunCanvas*>(recorder.Table());
  benchmark::DoNotOptimize(canvas);
  int x = 0;
  // As a brain draws: within a call, the ops taken after it.
  std::optional<TCanvasRecorder::TCall> call(std::in_place, &recorder);
  for (auto _ : state) {
    canvas->Mark(canvas->context, x & 31, 1, 0x66CCFF);
    ++x;
    if ((x & 1023) == 0) {
      call.reset();
      if (recorder.HasOps()) recorder.Take();
      recorder.NewRace();
      call.emplace(&recorder);
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CanvasMark)->Arg(0)->ArgName("recording")->Arg(1);

// The seconds the lineup takes over the same mazes as a worker races them, recording nothing.
double LineupSeconds(const TBrains& brains, TRaceJob& job, std::uint64_t seeds) {
  TWorkerStatus status;
  const auto start = std::chrono::steady_clock::now();
  for (std::uint64_t seed = 1; seed <= seeds; ++seed) {
    ++job.race;
    job.maze = TMazeSource::Generated(seed, 0);
    benchmark::DoNotOptimize(RunRaceJob(job, brains, status));
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The default lineup, Mapper in slot 1, raced on "Optimal Density" mazes: Mapper drawing its walls
// and routes as it always does, and in alternation the same Mapper never handed a canvas. The
// counter `drawing_vs_not` is the drawing lineup's races/s over the other's.
void BM_LineupRacesWhileMapperDraws(benchmark::State& state) {
  const TBrainLineup drawing = BindBrains({LINEUP_DIR});
  TBrainLineup silent = BindBrains({LINEUP_DIR});
  silent[0] = std::make_unique<TLibraryBrain>(1, MAPPER_WITHOUT_CANVAS);
  if (!static_cast<const TLibraryBrain&>(*drawing[0]).UsesCanvas() ||
      static_cast<const TLibraryBrain&>(*silent[0]).UsesCanvas()) {
    state.SkipWithError("slot 1 is not the Mapper that draws, or its copy draws too");
    return;
  }
  constexpr std::uint64_t Seeds = 10;
  TRaceJob job;
  double drawingSeconds = 0;
  double silentSeconds = 0;
  for (auto _ : state) {
    drawingSeconds += LineupSeconds(BrainPointers(drawing), job, Seeds);
    silentSeconds += LineupSeconds(BrainPointers(silent), job, Seeds);
  }
  const auto races = static_cast<double>(state.iterations() * Seeds);
  state.SetItemsProcessed(state.iterations() * 2 * Seeds);
  state.counters["drawing_races_per_s"] = races / drawingSeconds;
  state.counters["silent_races_per_s"] = races / silentSeconds;
  state.counters["drawing_vs_not"] = silentSeconds / drawingSeconds;
}
BENCHMARK(BM_LineupRacesWhileMapperDraws)->Unit(benchmark::kMillisecond);

// A repaint of the whole board in the window with one brain's marks shown, as after it drew a new
// route: the board copied, the marks and a dozen texts laid over it, the result put on screen (an
// image here). Argument: the number of marks.
void BM_RepaintBoardWithMarks(benchmark::State& state) {
  TCanvasPicture picture;
  std::mt19937 random(7);
  // From start block (2, 39) the brain's own x = 0..37 and y = 0..38 cover the grid's 1,482
  // blocks.
  std::uniform_int_distribution<int> x(0, 37);
  std::uniform_int_distribution<int> y(0, 38);
  while (static_cast<std::int64_t>(picture.Marks().size()) < state.range(0))
    picture.Apply({TCanvasOp::Mark, x(random), y(random), 0x66CCFF, {}});
  for (int i = 0; i < 12; ++i)
    picture.Apply({TCanvasOp::Write, x(random), y(random), 0, std::to_string(i + 7)});
  QImage board(BoardWidth, BoardImageHeight, QImage::Format_RGB32);
  board.fill(Qt::white);
  QImage shown(board.size(), QImage::Format_RGB32);
  QImage screen(board.size(), QImage::Format_RGB32);
  const QRect area = board.rect();
  const auto bytes = static_cast<std::size_t>(area.width()) * sizeof(QRgb);
  for (auto _ : state) {
    for (int row = area.top(); row <= area.bottom(); ++row)
      std::memcpy(shown.scanLine(row), board.constScanLine(row), bytes);
    DrawCanvasMarks(shown, picture, 2, 39, area);
    QPainter painter(&screen);
    painter.drawImage(area, shown, area);
  }
  benchmark::DoNotOptimize(screen.constBits());
  state.counters["marks"] = static_cast<double>(picture.Marks().size());
}
BENCHMARK(BM_RepaintBoardWithMarks)->Arg(300)->Arg(1200)->Unit(benchmark::kMicrosecond);

}  // namespace
