#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "race/brain.h"
#include "race/race.h"

namespace skitterun {

// What a race played again from its recording gives its brains back: each slot's name at its
// placement and its answer to each call, or its recorded fault raised again (RaiseRecordedFault).
class TReplayAnswers {
 public:
  virtual std::string Name(int slot) = 0;
  virtual std::uint8_t Answer(int slot, TBrainEntry entry) = 0;

 protected:
  ~TReplayAnswers() = default;
};

// One slot's brain in a race played again: no library is called, the recording answers.
class TReplayBrain final : public TBrain {
 public:
  TReplayBrain(TReplayAnswers& answers, int slot) : answers_(answers), slot_(slot) {}
  std::string Reset() override { return answers_.Name(slot_); }
  std::uint8_t YouAreFacingAWall() override {
    return answers_.Answer(slot_, TBrainEntry::YouAreFacingAWall);
  }
  std::uint8_t YouAreNotFacingAWall() override {
    return answers_.Answer(slot_, TBrainEntry::YouAreNotFacingAWall);
  }

 private:
  TReplayAnswers& answers_;
  int slot_;
};

// The six replayed brains, slot 1 first.
class TReplayBrains {
 public:
  explicit TReplayBrains(TReplayAnswers& answers);
  TReplayBrains(const TReplayBrains&) = delete;
  TReplayBrains& operator=(const TReplayBrains&) = delete;
  // As the race takes them.
  TBrains Pointers();

 private:
  std::array<TReplayBrain, SlotCount> brains_;
};

// The recording has no answer here because the live turn ended before this slot was asked: a
// brain's fault, or an error before any brain was asked.
struct TTurnEnded {};

// A brain's recorded fault ("crashed: Segmentation fault (SIGSEGV)") raised again, so that the
// race retires the slot and records the same fault as it did live.
[[noreturn]] void RaiseRecordedFault(const std::string& fault);

}  // namespace skitterun
