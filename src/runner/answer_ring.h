#pragma once

// A worker's finished answers, kept in memory it shares with its parent, so that an answer is
// safe the moment it is done: a worker that dies next loses none of it, though it never said so
// on its socket. The worker copies each answer in and publishes the count of bytes written; the
// parent copies them out in order and publishes the count it has taken, which makes room. The
// socket then only wakes a parent that sleeps in a wait, and carries an answer too long for the
// room left.
//
// The memory is the worker's, so a brain may scribble on it: each side keeps its own count and
// takes the other's as a hint to check, and the parent checks every entry's length and number.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace skitterun {

struct TAnswerRing {
  // Room for a worker fed well ahead with quick jobs: their answers are a few hundred bytes each.
  static constexpr std::size_t Capacity = std::size_t{1} << 16;
  std::atomic<std::uint64_t> written{0};  // bytes ever published by the worker
  std::atomic<std::uint64_t> taken{0};    // bytes ever taken by the parent
  // Set while the parent sleeps in a wait: the next answer published wakes it, and clears this.
  std::atomic<std::uint32_t> waiting{0};
  char bytes[Capacity];
};

// An entry: the number of the job it answers, the answer's length, the answer.
inline constexpr std::size_t RingEntryHead = 2 * sizeof(std::uint64_t);

// In the worker: copies the answer in after the `written` bytes it wrote before and publishes it,
// moving `written` on; false when there is no room for it. Then whether the parent waits to be
// woken (it is told once per wait).
bool PublishAnswer(TAnswerRing& ring, std::uint64_t& written, std::uint64_t nonce,
                   std::string_view answer);
bool ParentWaits(TAnswerRing& ring);

// In the parent, at `at` bytes taken of `published`: the head of the next entry, none when none
// is published there. Raises TRingError for counts or a head no worker writes.
struct TRingHead {
  std::uint64_t nonce = 0;
  std::uint64_t size = 0;
};
std::optional<TRingHead> NextAnswer(const TAnswerRing& ring, std::uint64_t at,
                                    std::uint64_t published);
// Its answer, moving `at` past it and making room.
std::string TakeAnswer(TAnswerRing& ring, std::uint64_t& at, const TRingHead& head);

struct TRingError {};

}  // namespace skitterun
