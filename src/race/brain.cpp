/*
 * Turns brain entry points into their names and back, and builds the line that reports a failed
 * brain call from its entry point, turn and reason.
 */
#include "brain.h"

#include <string>
#include <string_view>

namespace skitterun {

std::string_view EntryName(TBrainEntry entry) {
  switch (entry) {
    case TBrainEntry::Reset:
      return "Reset";
    case TBrainEntry::YouAreFacingAWall:
      return "YouAreFacingAWall";
    case TBrainEntry::YouAreNotFacingAWall:
      return "YouAreNotFacingAWall";
    case TBrainEntry::None:
      break;
  }
  return "";
}

TBrainEntry EntryNamed(std::string_view name) {
  for (const TBrainEntry entry :
       {TBrainEntry::Reset, TBrainEntry::YouAreFacingAWall, TBrainEntry::YouAreNotFacingAWall}) {
    // Compares with EntryName's own texts, so that the two directions cannot disagree.
    if (name == EntryName(entry)) return entry;
  }
  return TBrainEntry::None;
}

std::string FaultLine(TBrainEntry entry, std::int32_t turn, std::string_view reason) {
  // Without ": " this is npos and the whole reason goes before the turn: "threw an exception"
  // becomes "Threw an exception at turn 5 in YouAreFacingAWall".
  const std::size_t colon = reason.find(": ");
  std::string how(reason.substr(0, colon));
  if (!how.empty() && how[0] >= 'a' && how[0] <= 'z')
    how[0] = static_cast<char>(how[0] - 'a' + 'A');
  const std::string when = entry == TBrainEntry::Reset || turn <= 0
                               ? " while being placed"
                               : " at turn " + std::to_string(turn);
  std::string line = how + when + " in " + std::string(EntryName(entry));
  if (colon != std::string_view::npos) line += std::string(reason.substr(colon));
  return line;
}

}  // namespace skitterun
