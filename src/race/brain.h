#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace skitterun {

// Answer letters. Anything else a brain returns is an invalid answer that the race reports.
inline constexpr std::uint8_t AnswerAdvance = 'A';
inline constexpr std::uint8_t AnswerLeft = 'L';
inline constexpr std::uint8_t AnswerRight = 'R';

// One slot's brain. Abstract so that tests and the race can use in-process doubles.
class TBrain {
 public:
  virtual ~TBrain() = default;
  // The brain starts afresh and gives its display name, decoded to UTF-8.
  virtual std::string Reset() = 0;
  virtual std::uint8_t YouAreFacingAWall() = 0;
  virtual std::uint8_t YouAreNotFacingAWall() = 0;
};

// The brain's entry points, as the race, its faults and its records name them.
enum class TBrainEntry : std::uint8_t { None, Reset, YouAreFacingAWall, YouAreNotFacingAWall };
std::string_view EntryName(TBrainEntry entry);
// The entry point of that name; None for any other text.
TBrainEntry EntryNamed(std::string_view name);

// A slot's fault as the inspector and standard error say it: "Crashed at turn 100 in
// YouAreFacingAWall: Segmentation fault (SIGSEGV)", from the fault's `reason`, "crashed:
// Segmentation fault (SIGSEGV)". A fault in Reset is "... while being placed in Reset: ...".
std::string FaultLine(TBrainEntry entry, std::int32_t turn, std::string_view reason);

// A brain call failed inside the brain (it threw, or its host ended or misbehaved). The text names
// the slot and the entry point; the race retires the slot, and the brain may be called again once
// it is placed afresh.
class TBrainError : public std::runtime_error {
 public:
  explicit TBrainError(const std::string& text, std::string reason = {},
                       std::string how = "threw an exception")
      : std::runtime_error(text), reason_(std::move(reason)), how_(std::move(how)) {}
  // What the brain said, without the slot and entry point: the text of what it threw.
  const std::string& Reason() const { return reason_; }
  // How the call failed, and what it said after a colon: "crashed: Segmentation fault (SIGSEGV)".
  std::string Fault() const { return reason_.empty() ? how_ : how_ + ": " + reason_; }
  // Where a crash happened, innermost first: "my_brain.cpp:91 in Step() (MyBrain.so+0x1234)".
  const std::vector<std::string>& Frames() const { return frames_; }
  void SetFrames(std::vector<std::string> frames) { frames_ = std::move(frames); }

 private:
  std::string reason_;
  std::string how_;
  std::vector<std::string> frames_;
};

// How the fault is named of a brain that forked a copy of its process which came back into the
// program's code after the call: the copy would have answered beside the brain itself.
inline constexpr std::string_view ForkedCopyFault = "forked a process that returned into the race";

// That fault, as a brain call raises it; its reason is ForkedCopyFault.
class TBrainForkError : public TBrainError {
 public:
  using TBrainError::TBrainError;
};

}  // namespace skitterun
