#pragma once

// A page of memory the program shares with one host, beside their socket: while the host looks for
// its next call, the request and a plain answer pass through it without a system call on either
// side. The socket stays the way for everything else, and the only way to wake a side that sleeps.
//
// Each word is swapped, never just written, so that each side learns what the other left there:
//   request  The host swaps Looking in as it starts to look and Asleep as it stops or takes a
//            request. The program swaps its request in and sends it on the socket too unless it
//            found Looking; the host takes a request from the page only if it came while it looked.
//   reply    The program puts Empty for its call before the request. The host swaps its answer in,
//            or Socket before the reply's last packet; the program, before it sleeps in poll,
//            swaps Waiting in. A host that finds Waiting sends its answer on the socket too.
// So nothing comes twice, and nothing is lost to a side that stopped looking. The brain runs in
// the host and can write anything here: the program trusts only an answer with its call's number,
// which is no more than the brain could answer anyway, and anything else leaves it to the socket.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "base/posix.h"

namespace skitterun {

// The descriptor of the page a host is started with, beside HostSocketFd and HostWatchdogFd.
inline constexpr int HostMailboxFd = 5;

struct THostMailbox {
  enum TState : std::uint8_t {
    // request
    Asleep = 0,
    Looking = 1,
    Request = 2,
    // reply
    Empty = 0,
    Waiting = 1,
    Answered = 2,
    Socket = 3,
  };

  // The call's number, a byte (the request's or the answer) and the state, in one word.
  static constexpr std::uint64_t Word(std::uint32_t sequence, std::uint8_t byte, TState state) {
    return std::uint64_t{sequence} << 32 | std::uint64_t{byte} << 8 | state;
  }
  static constexpr std::uint32_t SequenceOf(std::uint64_t word) {
    return static_cast<std::uint32_t>(word >> 32);
  }
  static constexpr std::uint8_t ByteOf(std::uint64_t word) {
    return static_cast<std::uint8_t>(word >> 8);
  }
  static constexpr std::uint8_t StateOf(std::uint64_t word) {
    return static_cast<std::uint8_t>(word);
  }

  // The program's side, for one call.
  // Leaves a request; true when the host looks and takes it from here, false when it must go on
  // the socket as well.
  bool Post(std::uint32_t sequence, std::uint8_t byte) {
    reply.store(Word(sequence, 0, Empty));
    return StateOf(request.exchange(Word(sequence, byte, Request))) == Looking;
  }
  // The answer, once the host left it here.
  std::optional<std::uint8_t> Answer(std::uint32_t sequence) const {
    return AnswerIn(reply.load(std::memory_order_acquire), sequence);
  }
  // Whether the host said that the reply is on the socket.
  bool OnSocket(std::uint32_t sequence) const {
    return reply.load(std::memory_order_acquire) == Word(sequence, 0, Socket);
  }
  // Before a sleep on the socket: from now on the host sends its answer there too. The answer if
  // it left it here already.
  std::optional<std::uint8_t> Wait(std::uint32_t sequence) {
    return AnswerIn(reply.exchange(Word(sequence, 0, Waiting)), sequence);
  }

  // The host's side.
  // Leaves the answer; true when the program waits for it on the socket.
  bool LeaveAnswer(std::uint32_t sequence, std::uint8_t answer) {
    return reply.exchange(Word(sequence, answer, Answered)) == Word(sequence, 0, Waiting);
  }
  // Says so before the reply's last packet: a program that has that packet may ask again at once,
  // and must find nothing of this call here then.
  void ReplyOnSocket(std::uint32_t sequence) { reply.exchange(Word(sequence, 0, Socket)); }

  // On lines of their own: each side spins on the word the other writes.
  alignas(64) std::atomic<std::uint64_t> request{Word(0, 0, Asleep)};
  alignas(64) std::atomic<std::uint64_t> reply{Word(0, 0, Empty)};

 private:
  static std::optional<std::uint8_t> AnswerIn(std::uint64_t word, std::uint32_t sequence) {
    if (word != Word(sequence, ByteOf(word), Answered)) return std::nullopt;
    return ByteOf(word);
  }
};

// Whether the host looks for a call on its page, as the page says.
class TMailboxLook {
 public:
  explicit TMailboxLook(THostMailbox& page) : page_(page) {}

  // A request left while it did not look came on the socket too.
  void Start() {
    if (looking_) return;
    looking_ = true;
    page_.request.exchange(THostMailbox::Word(0, 0, THostMailbox::Looking));
  }
  // The request that came while it looked (a Request word), or 0.
  std::uint64_t Stop() {
    if (!looking_) return 0;
    looking_ = false;
    return RequestIn(page_.request.exchange(THostMailbox::Word(0, 0, THostMailbox::Asleep)));
  }
  // A request that came, or 0 and it looks on.
  std::uint64_t Take() {
    if (!RequestIn(page_.request.load(std::memory_order_acquire))) return 0;
    if (const std::uint64_t call = Stop()) return call;
    Start();  // the brain's scribble, not the program's request
    return 0;
  }

 private:
  static std::uint64_t RequestIn(std::uint64_t word) {
    return THostMailbox::StateOf(word) == THostMailbox::Request ? word : 0;
  }
  THostMailbox& page_;
  bool looking_ = false;
};

static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

inline constexpr std::size_t HostMailboxSize = 4096;
static_assert(sizeof(THostMailbox) <= HostMailboxSize);

// One side's mapping of a page, unmapped with it.
class TMailboxMapping {
 public:
  TMailboxMapping() = default;
  TMailboxMapping(TMailboxMapping&& other) noexcept
      : mailbox_(std::exchange(other.mailbox_, nullptr)) {}
  TMailboxMapping& operator=(TMailboxMapping&& other) noexcept;
  ~TMailboxMapping();

  // The program's: a fresh page, its descriptor left in `descriptor` for the host; empty on
  // failure, with errno set.
  static TMailboxMapping Create(TFd& descriptor);
  // The host's: the page on the descriptor it was started with.
  static TMailboxMapping Map(int descriptor);

  THostMailbox* get() const { return mailbox_; }
  THostMailbox* operator->() const { return mailbox_; }
  explicit operator bool() const { return mailbox_ != nullptr; }

 private:
  explicit TMailboxMapping(THostMailbox* mailbox) : mailbox_(mailbox) {}
  THostMailbox* mailbox_ = nullptr;
};

}  // namespace skitterun
