/*
 * Passes whole entries through a circular buffer between two processes. The counts only grow, and
 * CopyIn and CopyOut alone reduce them to an offset in the buffer. The worker calls PublishAnswer
 * and then ParentWaits; the parent calls NextAnswer and hands the head it got, with the same `at`,
 * to TakeAnswer.
 */
#include "answer_ring.h"

#include <algorithm>
#include <cstring>

namespace skitterun {

namespace {

void CopyIn(TAnswerRing& ring, std::uint64_t at, const void* from, std::size_t size) {
  const std::size_t offset = static_cast<std::size_t>(at % TAnswerRing::Capacity);
  // Splits a copy that runs over the end: 16 bytes at offset 65530 put 6 at the end and 10 at the
  // start.
  const std::size_t first = std::min(size, TAnswerRing::Capacity - offset);
  std::memcpy(ring.bytes + offset, from, first);
  std::memcpy(ring.bytes, static_cast<const char*>(from) + first, size - first);
}

void CopyOut(const TAnswerRing& ring, std::uint64_t at, void* to, std::size_t size) {
  const std::size_t offset = static_cast<std::size_t>(at % TAnswerRing::Capacity);
  const std::size_t first = std::min(size, TAnswerRing::Capacity - offset);
  std::memcpy(to, ring.bytes + offset, first);
  std::memcpy(static_cast<char*>(to) + first, ring.bytes, size - first);
}

}  // namespace

bool PublishAnswer(TAnswerRing& ring, std::uint64_t& written, std::uint64_t nonce,
                   std::string_view answer) {
  const std::uint64_t taken = ring.taken.load(std::memory_order_acquire);
  const std::uint64_t used = written - taken;
  // A count taken past what was written is no count the parent keeps.
  if (taken > written || used > TAnswerRing::Capacity) return false;
  if (answer.size() > TAnswerRing::Capacity - RingEntryHead - used) return false;
  const std::uint64_t head[2] = {nonce, answer.size()};
  CopyIn(ring, written, head, sizeof head);
  CopyIn(ring, written + sizeof head, answer.data(), answer.size());
  written += sizeof head + answer.size();
  // Ordered before the look at `waiting` below, as the parent's wait orders the other way.
  ring.written.store(written, std::memory_order_seq_cst);
  return true;
}

bool ParentWaits(TAnswerRing& ring) {
  // The plain load spares the shared word a write when nobody waits; the exchange clears the flag.
  return ring.waiting.load(std::memory_order_seq_cst) != 0 &&
         ring.waiting.exchange(0, std::memory_order_seq_cst) != 0;
}

std::optional<TRingHead> NextAnswer(const TAnswerRing& ring, std::uint64_t at,
                                    std::uint64_t published) {
  // The order matters: a `published` below `at` would make the unsigned difference wrap.
  if (published < at || published - at > TAnswerRing::Capacity) throw TRingError{};
  if (published == at) return std::nullopt;
  if (published - at < RingEntryHead) throw TRingError{};
  std::uint64_t head[2];
  CopyOut(ring, at, head, sizeof head);
  // Published whole: its answer is all there.
  if (head[1] > published - at - RingEntryHead) throw TRingError{};
  return TRingHead{head[0], head[1]};
}

// Uses the caller's copy of the head, so the length checked in NextAnswer is the length used here,
// even if the shared bytes change in between.
std::string TakeAnswer(TAnswerRing& ring, std::uint64_t& at, const TRingHead& head) {
  std::string answer(static_cast<std::size_t>(head.size), '\0');
  CopyOut(ring, at + RingEntryHead, answer.data(), answer.size());
  at += RingEntryHead + head.size;
  // Stored only after the copy, because the worker may overwrite these bytes once it sees the new
  // count.
  ring.taken.store(at, std::memory_order_release);
  return answer;
}

}  // namespace skitterun
