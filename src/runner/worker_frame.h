#pragma once

// The frames between the pool and its workers. A worker sends a kind byte, the number of the job
// it answers, the payload's length, the payload. The parent sends the number alone to start a
// worker, then the number and a job.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace skitterun {

// Wake carries nothing: the worker's answers are in its ring (answer_ring.h), and the parent waits.
enum TFrameKind : std::uint8_t { Ready = 1, Answer = 2, Error = 3, Wake = 4 };
inline constexpr std::size_t FrameHead = 1 + 2 * sizeof(std::uint64_t);

// A worker's frame.
std::string WorkerFrame(TFrameKind kind, std::uint64_t nonce, std::string_view payload);

// A worker frame's head, from the first FrameHead bytes of `head`. The kind is as it came: a
// worker may send any byte there.
struct TFrameHeadFields {
  std::uint8_t kind = 0;
  std::uint64_t nonce = 0;
  std::uint64_t size = 0;
};
TFrameHeadFields ReadFrameHead(std::string_view head);

// The parent's frames: the number a worker waits for to start, and a job.
std::string StartFrame(std::uint64_t nonce);
std::string JobFrame(std::uint64_t nonce, std::string_view job);
inline std::size_t JobFrameSize(std::string_view job) {
  return 2 * sizeof(std::uint64_t) + job.size();
}
// The same at the end of `frames`, so that several jobs go in one write.
void AppendJobFrame(std::string& frames, std::uint64_t nonce, std::string_view job);

}  // namespace skitterun
