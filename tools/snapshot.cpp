#include "snapshot.h"

#include <QBuffer>
#include <QByteArray>
#include <QGuiApplication>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "draw/ant_drawer.h"
#include "draw/board_painter.h"
#include "maze/errors.h"
#include "output.h"

namespace skitterun {

namespace {

// Gives back, in order, the answers one slot's brain gave in the race being replayed.
class TReplayBrain final : public TBrain {
 public:
  explicit TReplayBrain(const TSlotOutcome& slot) : slot_(slot) {}
  std::string Reset() override {
    next_ = 0;
    return slot_.name;
  }
  // Both questions draw on one sequence, so the replay must ask in the same order as the race did.
  std::uint8_t YouAreFacingAWall() override { return Next(); }
  std::uint8_t YouAreNotFacingAWall() override { return Next(); }
  bool Spent() const { return next_ == slot_.answers.size(); }

 private:
  std::uint8_t Next() {
    if (next_ >= slot_.answers.size())
      throw std::logic_error("the replay asked more than the race");
    // The cast restores answers above 127 where char is signed: 200 is held as -56 and comes back
    // as 200.
    return static_cast<std::uint8_t>(slot_.answers[next_++]);
  }
  const TSlotOutcome& slot_;
  std::size_t next_ = 0;
};

}  // namespace

QImage SnapshotImage(const TRaceJob& job, const TRaceOutcome& outcome) {
  TImageSurface mazeBox(BoardWidth, BoardImageHeight, false);
  TImageSurface realTimePaint(BoardWidth, LiveSurfaceHeight, true);
  TMaze maze;
  TBoardPainter painter(maze, mazeBox, realTimePaint);
  // Must precede Build, since a generation paints while it runs.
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

  std::vector<TReplayBrain> replays;
  // The brains point into this vector, so it must not reallocate while it fills.
  replays.reserve(SlotCount);
  TBrains brains{};
  for (std::size_t i = 0; i < brains.size(); ++i)
    brains[i] = &replays.emplace_back(outcome.bySlot[i]);
  TAntDrawer ants(mazeBox);
  TNullRaceWindow window;
  TRace race(maze, ants, brains, window);
  const std::int32_t turns = RunRace(race, job.maxTurns);

  // Matching turns are not enough: each slot must also have used up its answers and agree on
  // whether it arrived.
  bool same = turns == outcome.turns;
  for (std::size_t i = 0; i < brains.size(); ++i) {
    same = same && replays[i].Spent() && race.Racers[i].Finished == outcome.bySlot[i].arrived;
  }
  if (!same) throw std::logic_error("the snapshot's replay did not end as the race did");
  // A deep copy, because mazeBox ends with this function.
  return mazeBox.Pixels().copy();
}

namespace {

// The offscreen platform's notes (no runtime folder, no session) are not the user's business; its
// errors are.
void DropNotes(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (type == QtCriticalMsg || type == QtFatalMsg) std::fprintf(stderr, "%s\n", qPrintable(text));
}

}  // namespace

void WriteSnapshot(const TRaceJob& job, const TRaceOutcome& outcome, const std::string& path) {
  const QtMessageHandler previous = qInstallMessageHandler(DropNotes);
  // Declared before the application, so it is destroyed after it and the filter still covers the
  // shutdown.
  const struct TRestore {
    QtMessageHandler handler;
    ~TRestore() { qInstallMessageHandler(handler); }
  } restore{previous};
  // QGuiApplication keeps using argc and argv, so they are declared before it and outlive it.
  int argc = 3;
  char name[] = "skitterun-race";
  char option[] = "-platform";
  char platform[] = "offscreen";
  char* argv[] = {name, option, platform, nullptr};
  std::unique_ptr<QGuiApplication> app;
  if (!QGuiApplication::instance()) app = std::make_unique<QGuiApplication>(argc, argv);

  const QImage image = SnapshotImage(job, outcome);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  // Encoding in memory first means a failure here comes before the file is created again.
  if (!image.save(&buffer, "PNG")) throw TFileError("Cannot encode the snapshot as PNG");
  const auto file = TOutputStream::Create(path);
  file->Write(std::string_view(png.constData(), static_cast<std::size_t>(png.size())));
  file->Flush();
}

}  // namespace skitterun
