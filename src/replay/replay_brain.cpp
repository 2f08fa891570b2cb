/*
 * Builds six brains that share one answer source, which must outlive them; the pointers handed out
 * last only as long as the TReplayBrains object.
 */
#include "replay_brain.h"

namespace skitterun {

TReplayBrains::TReplayBrains(TReplayAnswers& answers)
    : brains_{
          {{answers, 1}, {answers, 2}, {answers, 3}, {answers, 4}, {answers, 5}, {answers, 6}}} {}

TBrains TReplayBrains::Pointers() {
  TBrains pointers{};
  for (std::size_t i = 0; i < pointers.size(); ++i) pointers[i] = &brains_[i];
  return pointers;
}

void RaiseRecordedFault(const std::string& fault) {
  throw TBrainError(fault, {}, fault);
}

}  // namespace skitterun
