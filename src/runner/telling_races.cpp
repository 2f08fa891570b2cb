/*
 * Picks out races worth replaying while the outcomes come in one at a time, and prints a replay
 * command for each. Add keeps the closest finish so far and the first few faults; Text reads that
 * state without changing it, so it belongs after the last Add.
 */
#include "telling_races.h"

#include <algorithm>
#include <cctype>

namespace skitterun {

// Empty text fails the test and becomes '', which keeps it an argument. A single quote closes the
// quoting, is escaped and opens it again: it's becomes 'it'\''s'.
std::string ShellWord(const std::string& text) {
  const bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '/' || c == '.' || c == '_' || c == '-' || c == ':' ||
           c == '+' || c == ',' || c == '=' || c == '@' || c >= 0x80;
  });
  if (plain) return text;
  std::string word = "'";
  for (const char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

void TTellingRaces::Add(const TRaceOutcome& outcome, const std::string& maze,
                        const std::string& record) {
  if (outcome.crash) return;
  int first = 0;
  int second = 0;
  for (int slot = 1; slot <= SlotCount; ++slot) {
    const TSlotOutcome& s = outcome.bySlot[static_cast<std::size_t>(slot - 1)];
    if (s.arrived && s.order == 1) first = slot;
    if (s.arrived && s.order == 2) second = slot;
    if (!s.fault) continue;
    // The count goes on past the limit, so Text can tell how many faults it leaves out.
    if (faultCount_++ < FaultsNamed)
      faults_.push_back({outcome.race, maze, record, DescribeFault(outcome, *s.fault)});
  }
  // A finish needs two ants home, but the faults above are kept either way.
  if (first == 0 || second == 0) return;
  const std::int32_t gap = outcome.bySlot[static_cast<std::size_t>(second - 1)].turn -
                           outcome.bySlot[static_cast<std::size_t>(first - 1)].turn;
  // An equal gap does not replace the race held, so the first one added wins a tie.
  if (closest_ && gap >= closestGap_) return;
  closestGap_ = gap;
  closest_ = TRace{outcome.race, maze, record,
                   "ant #" + std::to_string(second) + " home " + std::to_string(gap) +
                       (gap == 1 ? " turn" : " turns") + " after ant #" + std::to_string(first)};
}

std::string TTellingRaces::Text() const {
  if (!closest_ && faults_.empty()) return {};
  const auto line = [](const char* kind, const TRace& r) {
    return "  " + std::string(kind) + " race " + std::to_string(r.race) + " (" + r.maze + "), " +
           r.what + ":\n    skitterun --replay " + ShellWord(r.record) + "\n";
  };
  std::string text = "To see a race again in the window:\n";
  if (closest_) text += line("the closest finish,", *closest_);
  for (const TRace& r : faults_) text += line("a fault,", r);
  if (faultCount_ > faults_.size())
    text += "  and " + std::to_string(faultCount_ - faults_.size()) + " more faults\n";
  return text;
}

}  // namespace skitterun
