#include "plugin/host_mailbox.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <thread>

namespace skitterun {
namespace {

using TMailbox = THostMailbox;

// A socket pair as a host has it, with packets of a call's number and a byte.
class TPacketPair {
 public:
  TPacketPair() {
    if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends_) != 0) throw std::runtime_error("no socket");
  }
  ~TPacketPair() {
    close(ends_[0]);
    close(ends_[1]);
  }
  void Send(int end, std::uint32_t sequence, std::uint8_t byte) const {
    char packet[5] = {static_cast<char>(byte)};
    std::memcpy(packet + 1, &sequence, sizeof sequence);
    if (send(ends_[end], packet, sizeof packet, MSG_NOSIGNAL) != sizeof packet)
      throw std::runtime_error("not sent");
  }
  // A packet within five seconds, or none: what waits longer was lost.
  std::optional<std::uint64_t> Receive(int end) const {
    pollfd polled{ends_[end], POLLIN, 0};
    if (poll(&polled, 1, 5000) != 1) return std::nullopt;
    char packet[16];
    if (recv(ends_[end], packet, sizeof packet, 0) != 5) return std::nullopt;
    std::uint32_t sequence;
    std::memcpy(&sequence, packet + 1, sizeof sequence);
    return TMailbox::Word(sequence, static_cast<std::uint8_t>(packet[0]), TMailbox::Request);
  }
  bool Empty(int end) const {
    char packet[16];
    return recv(ends_[end], packet, sizeof packet, MSG_DONTWAIT) < 0 && errno == EAGAIN;
  }

 private:
  int ends_[2] = {-1, -1};
};

std::uint8_t AnswerTo(std::uint32_t sequence) {
  return static_cast<std::uint8_t>(sequence * 7 + 1);
}

// The program in this thread and the host in another take the steps the window and a host take,
// looking for random spans in between, so that each request and answer goes through the page or
// the socket as it falls: each must arrive once, in order, and nothing must be left on the socket
// to pass for a later call's reply.
TEST(HostMailbox, EveryRequestAndAnswerArrivesOnceWhicheverWayItGoes) {
  constexpr std::uint32_t Calls = 30000;
  TMailbox page;
  const TPacketPair sockets;
  std::atomic<bool> failed{false};
  std::string hostFault;

  std::thread host([&] {
    TMailboxLook look(page);
    std::mt19937 random(7);
    for (std::uint32_t expected = 1; expected <= Calls && !failed; ++expected) {
      look.Start();
      std::uint64_t call = 0;
      for (unsigned spin = random() % 400; spin > 0 && !call; --spin) call = look.Take();
      if (!call) call = look.Stop();
      if (!call) call = sockets.Receive(1).value_or(0);
      look.Stop();
      if (TMailbox::SequenceOf(call) != expected || TMailbox::ByteOf(call) != 'W') {
        hostFault = "call " + std::to_string(expected) + " came as " + std::to_string(call);
        failed = true;
        break;
      }
      look.Start();  // as a host does before it replies
      if (random() % 4 == 0) {
        page.ReplyOnSocket(expected);
        sockets.Send(1, expected, AnswerTo(expected));
      } else if (page.LeaveAnswer(expected, AnswerTo(expected))) {
        sockets.Send(1, expected, AnswerTo(expected));
      }
    }
  });

  std::mt19937 random(11);
  std::string programFault;
  for (std::uint32_t sequence = 1; sequence <= Calls && !failed; ++sequence) {
    if (!page.Post(sequence, 'W')) sockets.Send(0, sequence, 'W');
    std::optional<std::uint8_t> answer;
    bool onSocket = false;
    for (unsigned spin = random() % 400; spin > 0 && !answer && !onSocket; --spin) {
      answer = page.Answer(sequence);
      onSocket = page.OnSocket(sequence);
    }
    if (!answer && !onSocket) answer = page.Wait(sequence);
    if (!answer) {
      const std::optional<std::uint64_t> packet = sockets.Receive(0);
      if (!packet || TMailbox::SequenceOf(*packet) != sequence) {
        programFault = "the answer to call " + std::to_string(sequence) +
                       (packet ? " came as another call's" : " was lost");
        failed = true;
        break;
      }
      answer = TMailbox::ByteOf(*packet);
    }
    EXPECT_EQ(*answer, AnswerTo(sequence)) << sequence;
  }
  host.join();
  EXPECT_FALSE(failed) << programFault << hostFault;
  EXPECT_TRUE(sockets.Empty(0)) << "a reply came twice";
  EXPECT_TRUE(sockets.Empty(1)) << "a request came twice";
}

// The brain shares the page: whatever it writes there, the program takes no answer that is not its
// call's, and a word it forged for the host is no request.
TEST(HostMailbox, WhatABrainWritesOnThePageIsNoAnswerToAnotherCall) {
  TMailbox page;
  TMailboxLook look(page);
  ASSERT_FALSE(page.Post(5, 'W'));  // nobody looks: the socket carries it
  look.Start();
  EXPECT_EQ(look.Take(), 0u) << "a request from before the look came on the socket";
  for (const std::uint64_t forged :
       {TMailbox::Word(4, 'L', TMailbox::Answered), TMailbox::Word(6, 'L', TMailbox::Answered),
        TMailbox::Word(5, 'L', TMailbox::Waiting), TMailbox::Word(5, 'L', TMailbox::Socket),
        ~std::uint64_t{0}}) {
    page.reply.store(forged);
    EXPECT_FALSE(page.Answer(5)) << forged;
    EXPECT_FALSE(page.Wait(5)) << forged;
  }
  page.reply.store(TMailbox::Word(5, 'R', TMailbox::Answered));
  EXPECT_EQ(page.Answer(5), std::optional<std::uint8_t>('R'));
  page.request.store(TMailbox::Word(9, 'W', TMailbox::Looking) | 0x7);  // no state of the program's
  EXPECT_EQ(look.Take(), 0u);
}

}  // namespace
}  // namespace skitterun
