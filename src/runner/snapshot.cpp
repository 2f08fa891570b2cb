#include "snapshot.h"

#include <QBuffer>
#include <QByteArray>
#include <QGuiApplication>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>

#include "base/errors.h"
#include "draw/ant_drawer.h"
#include "draw/board_painter.h"
#include "draw/trails.h"
#include "maze/scene.h"
#include "race/brain_library.h"
#include "replay/history.h"

namespace skitterun {

namespace {

// Gives back, in order, the answers one slot's brain gave in the race being replayed; where they
// run out, a slot the race retired fails again as it did.
class TReplayBrain final : public TBrain {
 public:
  explicit TReplayBrain(const TSlotOutcome& slot) : slot_(slot) {}
  std::string Reset() override {
    next_ = 0;
    if (slot_.fault && slot_.fault->entry == TBrainEntry::Reset) Fail();
    return slot_.name;
  }
  std::uint8_t YouAreFacingAWall() override { return Next(); }
  std::uint8_t YouAreNotFacingAWall() override { return Next(); }
  bool Spent() const { return next_ == slot_.answers.size(); }

 private:
  std::uint8_t Next() {
    if (next_ >= slot_.answers.size()) {
      if (slot_.fault) Fail();
      throw std::logic_error("the replay asked more than the race");
    }
    return static_cast<std::uint8_t>(slot_.answers[next_++]);
  }
  [[noreturn]] void Fail() const {
    throw TBrainError(slot_.fault->Reason(), slot_.fault->detail, slot_.fault->how);
  }
  const TSlotOutcome& slot_;
  std::size_t next_ = 0;
};

// Plays the race again on `maze` with its brains' answers, to the end of `atTurn` or its end, for
// whoever watches it.
void Replay(const TRaceOutcome& outcome, std::optional<std::int32_t> atTurn, const TMaze& maze,
            TAntPainter& ants, TRaceObserver* observer,
            const std::function<void(const TRace&)>& follow = {}) {
  std::vector<TReplayBrain> replays;
  replays.reserve(SlotCount);
  TBrains brains{};
  for (std::size_t i = 0; i < brains.size(); ++i)
    brains[i] = &replays.emplace_back(outcome.bySlot[i]);
  TNullRaceWindow window;
  TRace race(maze, ants, brains, window);
  if (follow) follow(race);
  race.SetObserver(observer);
  // The window's race: a fault retires the slot, its ant left where it stopped.
  race.StartOver(false);
  while (race.PlacementIndex < SlotCount) {
    try {
      race.RandomizeTimerTimer();
    } catch (const TBrainError&) {
    }
  }
  const std::int32_t last = atTurn ? std::min(*atTurn, outcome.turns) : outcome.turns;
  std::int32_t turns = 0;
  while (turns < last) {
    try {
      race.DoTurn();
    } catch (const TBrainError&) {
    }
    ++turns;
  }
  if (last == outcome.turns) {
    bool same = true;
    for (std::size_t i = 0; i < brains.size(); ++i) {
      const bool home = race.Racers[i].Finished;
      same = same && replays[i].Spent() && home == outcome.bySlot[i].arrived;
    }
    if (!same) throw std::logic_error("the replay did not end as the race did");
  }
}

}  // namespace

QImage SnapshotImage(const TRaceJob& job, const TRaceOutcome& outcome,
                     std::optional<std::int32_t> atTurn, bool trails) {
  TImageSurface mazeBox(BoardWidth, BoardImageHeight, false);
  TImageSurface realTimePaint(BoardWidth, LiveSurfaceHeight, true);
  TMaze maze;
  TBoardPainter painter(maze, mazeBox, realTimePaint);
  maze.SetPainter(painter);
  TRandom random;
  // The window's two ways to a maze: a generation paints as it goes and adds the exit marker; a
  // load repaints the whole board.
  job.maze.Build(maze, random);
  if (job.maze.seed) {
    painter.DrawExitMarker();
  } else {
    painter.RedrawMaze();
  }
  TAntDrawer drawer(mazeBox);
  // The window's own history keeps the trails, so the snapshot's are the window's to the pixel.
  TSpriteLedger ants(drawer);
  TRaceHistory history;
  Replay(outcome, atTurn, maze, ants, trails ? &history : nullptr,
         [&](const TRace& race) { history.Follow(race, ants); });
  QImage image = mazeBox.Pixels().copy();
  if (trails) DrawTrails(image, history.Trails(), image.rect());
  return image;
}

TRaceRecord RecordOf(const TRaceJob& job, const TRaceOutcome& outcome) {
  TRaceRecord record;
  record.race = job.race;
  record.maze = job.maze.Label();
  record.density = job.maze.density;
  record.maxTurns = job.maxTurns;
  TMaze maze;
  TRandom random;
  job.maze.Build(maze, random);
  record.grid = maze.Grid();
  for (int slot = 1; slot <= SlotCount; ++slot) {
    const auto i = static_cast<std::size_t>(slot - 1);
    record.files[i] = RacedFileName(slot, job.rotation);
  }
  TRaceRecorder recorder(record);
  Replay(outcome, std::nullopt, maze, NullAntPainter(), &recorder);
  record.canvas = outcome.canvas;
  return record;
}

namespace {

// The offscreen platform's notes (no runtime folder, no session) are not the user's business; its
// errors are.
void DropNotes(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (type == QtCriticalMsg || type == QtFatalMsg) std::fprintf(stderr, "%s\n", qPrintable(text));
}

}  // namespace

std::string SnapshotPng(const TRaceJob& job, const TRaceOutcome& outcome,
                        std::optional<std::int32_t> atTurn, bool trails) {
  const QtMessageHandler previous = qInstallMessageHandler(DropNotes);
  const struct TRestore {
    QtMessageHandler handler;
    ~TRestore() { qInstallMessageHandler(handler); }
  } restore{previous};
  int argc = 3;
  char name[] = "skitterun-race";
  char option[] = "-platform";
  char platform[] = "offscreen";
  char* argv[] = {name, option, platform, nullptr};
  std::unique_ptr<QGuiApplication> app;
  if (!QGuiApplication::instance()) app = std::make_unique<QGuiApplication>(argc, argv);

  const QImage image = SnapshotImage(job, outcome, atTurn, trails);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) throw TFileError("Cannot encode the snapshot as PNG");
  return std::string(png.constData(), static_cast<std::size_t>(png.size()));
}

}  // namespace skitterun
