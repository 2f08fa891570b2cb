// Looking back at a race: what the trails and the history add to a painted turn, opening a
// 100,000-turn race record, showing any turn of it, and a scrub step with the inspector open.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>

#include "draw/ant_drawer.h"
#include "draw/scene_image.h"
#include "draw/trails.h"
#include "maze/maze_generator.h"
#include "replay/fewest_series.h"
#include "replay/history.h"
#include "replay/race_record.h"
#include "support/race_doubles.h"
#include "support/random_brain.h"
#include "ui/inspector_form.h"

namespace {

using namespace skitterun;
using namespace test;

// The board image that notes what each turn flushes: what the board widget repaints.
class TFlushedSurface final : public TImageSurface {
 public:
  using TImageSurface::TImageSurface;
  void Flush(const QRect& area) override { areas.push_back(area); }
  std::vector<QRect> areas;
};

// A painted turn as the window takes it: argument 0 as ever, 1 with the history recording it, the
// ants drawing through the sprite ledger, and each block the turn flushed repainted with the
// trails laid on. The difference is what trails and history cost a turn.
void BM_PaintedTurnWithTrailsAndHistory(benchmark::State& state) {
  const bool seeing = state.range(0) != 0;
  TMaze maze;
  TRandom random;
  GenerateMaze(maze, random, 0, 3);  // open, so the bumpers roam without arriving soon
  std::array<TBumper, SlotCount> bumpers;
  TBrains pointers{};
  for (std::size_t i = 0; i < pointers.size(); ++i) pointers[i] = &bumpers[i];
  TFlushedSurface mazeBox(BoardWidth, BoardImageHeight, true);
  TAntDrawer drawer(mazeBox);
  TSpriteLedger ledger(drawer);
  TNullRaceWindow window;
  TRace race(maze, seeing ? static_cast<TAntPainter&>(ledger) : drawer, pointers, window);
  TRaceHistory history;
  history.Follow(race, ledger);
  if (seeing) race.SetObserver(&history);
  QImage shown(BoardWidth, BoardImageHeight, QImage::Format_RGB32);
  std::vector<QRect> blocks;
  const auto place = [&](bool erase) {
    race.StartOver(erase);
    while (race.PlacementIndex < SlotCount) race.RandomizeTimerTimer();
  };
  place(false);
  for (auto _ : state) {
    if (race.WinnerCount == SlotCount) {
      state.PauseTiming();
      place(true);
      state.ResumeTiming();
    }
    mazeBox.areas.clear();
    race.DoTurn();
    if (!seeing) continue;
    // The blocks the turn flushed, each once: what the widget's next paint event covers.
    blocks.clear();
    for (const QRect& area : mazeBox.areas) {
      const QRect block(area.left() / BlockPixels * BlockPixels,
                        area.top() / BlockPixels * BlockPixels, BlockPixels, BlockPixels);
      if (std::find(blocks.begin(), blocks.end(), block) == blocks.end()) blocks.push_back(block);
    }
    const QImage& board = mazeBox.Pixels();
    for (const QRect& area : blocks) {
      const QRect clipped = area & board.rect();
      for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        std::memcpy(reinterpret_cast<QRgb*>(shown.scanLine(y)) + clipped.left(),
                    reinterpret_cast<const QRgb*>(board.constScanLine(y)) + clipped.left(),
                    static_cast<std::size_t>(clipped.width()) * sizeof(QRgb));
      }
      DrawTrails(shown, history.Trails(), clipped);
    }
  }
  benchmark::DoNotOptimize(shown.constBits());
  if (seeing)
    state.counters["history_bytes_per_turn"] =
        static_cast<double>(history.MemoryBytes()) / std::max(1, history.Turns());
}
BENCHMARK(BM_PaintedTurnWithTrailsAndHistory)->Arg(0)->Arg(1);

// A record of 100,000 turns (or `turns`): five wanderers and one ant that never leaves its block.
class TLongRecord {
 public:
  static const TLongRecord& Get(std::int32_t turns = 100000) {
    static std::map<std::int32_t, std::unique_ptr<TLongRecord>> records;
    auto& record = records[turns];
    if (!record) record.reset(new TLongRecord(turns));
    return *record;
  }
  ~TLongRecord() { std::filesystem::remove(path); }
  std::string path;
  std::uintmax_t bytes = 0;

 private:
  explicit TLongRecord(std::int32_t turns) {
    TMaze maze;
    TRandom random;
    GenerateMaze(maze, random, DensityLevel(0).walls, 3);
    test::TWanderers wanderers(1);
    TSpinner spinner;
    TBrains brains = wanderers.Pointers();
    brains[0] = &spinner;
    TRaceRecord record;
    record.grid = maze.Grid();
    record.maxTurns = turns;
    TNullRaceWindow window;
    TRace race(maze, NullAntPainter(), brains, window);
    TRaceRecorder recorder(record);
    race.SetObserver(&recorder);
    RunRace(race, record.maxTurns);
    path =
        (std::filesystem::temp_directory_path() / ("skitterun-bench-" + std::to_string(::getpid()) +
                                                   "-" + std::to_string(turns) + ".skrace"))
            .string();
    WriteRaceRecord(record, path);
    bytes = std::filesystem::file_size(path);
  }
};

// What opening a record costs the window: read and checked, raced again into a history that takes
// its turns, and its first turn drawn.
void BM_OpenRaceRecord100k(benchmark::State& state) {
  const TLongRecord& file = TLongRecord::Get();
  std::int32_t turns = 0;
  for (auto _ : state) {
    TRaceRecord record = LoadRaceRecord(file.path);
    const auto history = TRaceHistory::TakeRecord(record, file.path);
    TSceneRenderer renderer;
    benchmark::DoNotOptimize(
        renderer.Render(history->Maze(), history->MomentAt(0).scene, true).constBits());
    turns = history->Turns();
  }
  state.counters["turns"] = turns;
  state.counters["file_bytes"] = static_cast<double>(file.bytes);
}
BENCHMARK(BM_OpenRaceRecord100k)->Unit(benchmark::kMillisecond);

// A jump to a turn anywhere in a 100,000-turn race: its board with the trails, ready to show.
void BM_JumpToAnyTurn(benchmark::State& state) {
  const TLongRecord& file = TLongRecord::Get();
  const auto history = TRaceHistory::FromRecord(ReadRaceRecord(file.path), file.path);
  TSceneRenderer renderer;
  std::mt19937 pick(5);
  std::uniform_int_distribution<std::int32_t> turn(0, history->Turns());
  for (auto _ : state) {
    const TRaceMoment moment = history->MomentAt(turn(pick));
    benchmark::DoNotOptimize(renderer.Render(history->Maze(), moment.scene, true).constBits());
  }
  state.counters["history_bytes"] = static_cast<double>(history->MemoryBytes());
}
BENCHMARK(BM_JumpToAnyTurn)->Unit(benchmark::kMillisecond);

// The inspector's figures of the spinner, which is asked every turn, near the end of a
// 100,000-turn race: what a scrub step asks of the history besides the board.
void BM_FiguresAtLateTurn(benchmark::State& state) {
  const TLongRecord& file = TLongRecord::Get();
  const auto history = TRaceHistory::FromRecord(ReadRaceRecord(file.path), file.path);
  const TRaceMoment moment = history->MomentAt(history->Turns() - 7);
  for (auto _ : state) {
    benchmark::DoNotOptimize(history->FiguresAt(1, moment));
    benchmark::DoNotOptimize(
        history->DecisionsUpTo(1, moment.turn, TInspectorForm::DecisionsShown));
  }
}
BENCHMARK(BM_FiguresAtLateTurn)->Unit(benchmark::kMicrosecond);

// The chart's series of a 100,000-turn race, found afresh: what opening a record adds for it.
void BM_FewestSeries100k(benchmark::State& state) {
  const TLongRecord& file = TLongRecord::Get();
  const auto history = TRaceHistory::FromRecord(ReadRaceRecord(file.path), file.path);
  for (auto _ : state) {
    TFewestSeries series;
    series.Follow(*history);
    benchmark::DoNotOptimize(series.Highest());
  }
  state.counters["turns"] = history->Turns();
}
BENCHMARK(BM_FewestSeries100k)->Unit(benchmark::kMillisecond);

// One step of a scrub with the inspector open, near the end of a race of `range(0)` turns: the
// moment, the board drawn, the inspector's figures and lists set and painted.
void BM_ScrubStepWithInspector(benchmark::State& state) {
  const TLongRecord& file = TLongRecord::Get(static_cast<std::int32_t>(state.range(0)));
  const auto history = TRaceHistory::FromRecord(ReadRaceRecord(file.path), file.path);
  TSceneRenderer renderer;
  TInspectorForm inspector;
  inspector.show();
  QCoreApplication::processEvents();
  TFewestSeries series;
  series.Follow(*history);  // as the window does when the record opens: its chart is in the step
  const std::int32_t last = history->Turns();
  std::int32_t turn = std::max(0, last - 300);
  for (auto _ : state) {
    if (++turn > last) turn = std::max(0, last - 300);
    const TRaceMoment moment = history->MomentAt(turn);
    benchmark::DoNotOptimize(renderer.Render(history->Maze(), moment.scene, true).constBits());
    TInspection in;
    in.hasRace = true;
    in.record = true;
    in.live = false;
    for (int slot = 1; slot <= SlotCount; ++slot)
      in.names[static_cast<std::size_t>(slot - 1)] = QString::fromStdString(history->Name(slot));
    in.name = in.names[0];
    in.figures = history->FiguresAt(1, moment);
    in.decisions = history->DecisionsUpTo(1, turn, TInspectorForm::DecisionsShown);
    in.shown = turn;
    in.last = last;
    series.Follow(*history);
    in.series = &series;
    inspector.Show(in);
    QCoreApplication::processEvents();  // its layout and paint, as the window's next pass does
  }
  state.counters["turns"] = last;
}
BENCHMARK(BM_ScrubStepWithInspector)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
