#include "snapshot.h"

#include <QBuffer>
#include <QByteArray>
#include <QGuiApplication>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "base/errors.h"
#include "draw/ant_drawer.h"
#include "draw/board_painter.h"
#include "draw/scene_image.h"
#include "draw/trails.h"
#include "maze/scene.h"
#include "plugin/brain_library.h"
#include "replay/history.h"

namespace skitterun {

QImage SnapshotImage(const TRaceJob& job, const TRaceOutcome& outcome,
                     std::optional<std::int32_t> atTurn, bool trails, std::uint8_t trailSlots,
                     int marks) {
  if (marks < 0 || marks > SlotCount)
    throw TRangeError("Range check error: slot " + std::to_string(marks));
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
  const TRaceRecord record = RecordOf(job, outcome);
  TRecordedRace replay(record, ants);
  TRaceHistory history;
  history.Follow(replay.Race(), ants);
  const bool chosen = marks != 0 || (trails && (trailSlots & 0x3F) != 0x3F);
  if (trails || chosen) replay.Race().SetObserver(&history);
  // The window's race: a fault retires the slot, its ant left where it stopped.
  replay.Run("race " + std::to_string(job.race), atTurn.value_or(outcome.turns));
  if (!atTurn || *atTurn >= outcome.turns) {
    for (std::size_t i = 0; i < SlotCount; ++i) {
      if (replay.Race().Racers[i].Finished != outcome.bySlot[i].arrived)
        throw std::logic_error("the replay did not end as the race did");
    }
  }
  if (chosen) {
    // The window's look back: the moment drawn afresh, with the canvas under the ants.
    TRaceMoment moment = history.MomentAt(history.Turns());
    for (int slot = 1; slot <= SlotCount; ++slot) {
      if (!(trailSlots >> (slot - 1) & 1u))
        moment.scene.trails[static_cast<std::size_t>(slot - 1)] = {};
    }
    const TCanvasPicture picture =
        marks != 0 ? CanvasAt(record.canvas, marks, history.Turns()) : TCanvasPicture{};
    const TCanvasLayer layer{marks != 0 ? &picture : nullptr, maze.StartX() + marks - 1,
                             maze.StartY()};
    return TSceneRenderer().Render(history.Maze(), moment.scene, trails, &layer);
  }
  QImage image = mazeBox.Pixels().copy();
  if (trails) DrawTrails(image, history.Trails(), image.rect());
  return image;
}

namespace {

// The offscreen platform's notes (no runtime folder, no session) are not the user's business; its
// errors are.
void DropNotes(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (type == QtCriticalMsg || type == QtFatalMsg) std::fprintf(stderr, "%s\n", qPrintable(text));
}

}  // namespace

TOffscreenGui::TOffscreenGui() : previous_(qInstallMessageHandler(DropNotes)) {
  // The application takes its options out of these, so they are the object's own.
  argv_ = {name_, option_, platform_, nullptr};
  if (!QGuiApplication::instance()) app_ = std::make_unique<QGuiApplication>(argc_, argv_.data());
}

TOffscreenGui::~TOffscreenGui() {
  app_.reset();
  qInstallMessageHandler(previous_);
}

std::string SnapshotPng(const TRaceJob& job, const TRaceOutcome& outcome,
                        std::optional<std::int32_t> atTurn, bool trails, std::uint8_t trailSlots,
                        int marks) {
  const TOffscreenGui gui;
  const QImage image = SnapshotImage(job, outcome, atTurn, trails, trailSlots, marks);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) throw TFileError("Cannot encode the snapshot as PNG");
  return std::string(png.constData(), static_cast<std::size_t>(png.size()));
}

}  // namespace skitterun
