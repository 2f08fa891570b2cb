#pragma once

#include <QGuiApplication>
#include <QImage>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "replay/race_record.h"
#include "runner/race_outcome.h"

namespace skitterun {

// The board image after `outcome`'s race, as the window shows it once that race is over, or at the
// end of turn `atTurn` (0: the ants just placed): the race is played again on the window's painters
// with the answers its brains gave (`job.keepAnswers`), so no brain runs. An ant whose brain's
// fault retired it stays where it stopped. Needs a QGuiApplication for the lounge's caption.
// With `trails`, each ant's path so far as the window draws it, of the slots in `trailSlots` (bit
// s - 1 for slot s); with `marks`, that slot's brain's canvas at that turn under the ants, as the
// window shows the inspected brain's (the job must have recorded what the brains drew).
QImage SnapshotImage(const TRaceJob& job, const TRaceOutcome& outcome,
                     std::optional<std::int32_t> atTurn = std::nullopt, bool trails = false,
                     std::uint8_t trailSlots = 0x3F, int marks = 0);

// A QGuiApplication on the offscreen platform for as long as it lives, when there is none yet, for
// the board's painters to draw text with; the platform's notes are dropped meanwhile.
class TOffscreenGui {
 public:
  TOffscreenGui();
  ~TOffscreenGui();
  TOffscreenGui(const TOffscreenGui&) = delete;
  TOffscreenGui& operator=(const TOffscreenGui&) = delete;

 private:
  QtMessageHandler previous_;
  int argc_ = 3;
  char name_[15] = "skitterun-race";
  char option_[10] = "-platform";
  char platform_[10] = "offscreen";
  std::array<char*, 4> argv_{};
  std::unique_ptr<QGuiApplication> app_;
};

// That image as the bytes of a PNG file, with an offscreen QGuiApplication made for it when there
// is none. Raises TFileError.
std::string SnapshotPng(const TRaceJob& job, const TRaceOutcome& outcome,
                        std::optional<std::int32_t> atTurn = std::nullopt, bool trails = false,
                        std::uint8_t trailSlots = 0x3F, int marks = 0);

}  // namespace skitterun
