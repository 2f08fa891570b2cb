#pragma once

// What the program and a brain host say to each other, both sides' one description.
//
//   window                          host (skitterun-brain-host SLOT FILE PARENT [--sandbox])
//   THostedBrain ── fd 3: seqpacket socket ──── one TLibraryBrain; a request, then its reply
//                ── fd 4: watchdog pipe ─────── a forked watchdog; kills the host's process group
//                                               when the window is gone, however it ended
//                ── fd 5: shared page ───────── a call and a plain answer while the host looks
//                                               (host_mailbox.h)
//                ◄─ output socket (fd 1, 2) ─── whatever the brain prints, read line by line
//
// A request is RequestSize bytes: the entry point's byte, then a sequence number the reply must
// echo. A reply is one packet: a THostReply byte, the echoed number and its payload. Before any
// request the host sends one byte alone: Ready, or BindFailed and the loader's text.
// Every host leads a process group of its own, so a brain's forked children go with it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "crash_place.h"
#include "race/brain.h"

namespace skitterun {

// The name of the host program, found beside the program or in <prefix>/libexec/skitterun.
inline constexpr std::string_view BrainHostName = "skitterun-brain-host";

// The host's optional last argument: enter the sandbox before binding the brain.
inline constexpr std::string_view HostSandboxArgument = "--sandbox";

// The descriptors a host is started with, beside its output on 1 and 2.
inline constexpr int HostSocketFd = 3;
inline constexpr int HostWatchdogFd = 4;
// A host's exit status when its brain closed or replaced the host's socket: the host cannot say so
// any other way.
inline constexpr int LostSocketStatus = 125;

// Reply kinds, the first byte of a host's packet.
enum class THostReply : std::uint8_t {
  Ready = 'K',       // the library is bound
  BindFailed = 'B',  // text: why not
  Answer = 'a',      // the answer byte
  Name = 'n',        // the name from Reset, UTF-8
  Threw = 'x',       // text: what the brain threw
  Drawn = 'c',       // canvas operations the call made, before its reply; as many as need be
  Forked = 'f',      // a copy of the host that the brain forked came back from the call
  Crashed = '!',     // a TCrashRecord, from the crash handler, just before the host ends by it
};

// Requests are the call byte and a sequence number that its reply repeats, so that a packet the
// brain wrote into the socket itself, or a late one, can never pass for an answer.
inline constexpr std::size_t RequestSize = 1 + sizeof(std::uint32_t);
inline constexpr std::size_t ReplyHead = 1 + sizeof(std::uint32_t);
inline constexpr std::size_t MaxPacket = 4096;
static_assert(sizeof(TCrashRecord) <= MaxPacket - ReplyHead);

// How long either side looks again for a packet before it sleeps in a wait: a quick brain answers
// within microseconds.
inline constexpr auto QuickAnswer = std::chrono::microseconds(40);

// A request that asks nothing and gets no reply: a call is coming, in as many microseconds as its
// number says. The window sends it to every host as a turn ends, for the next turn, and again as a
// turn begins; a host sleeps until WakeAhead before the call, then looks for ComingSoon for it, so
// that a paced call finds it awake without a core spent waiting between the turns. The window
// itself looks only QuickAnswer before it sleeps: on a busy machine a sleeper is woken sooner than
// a looker gets its core back.
inline constexpr char ComingSoonByte = 'G';
inline constexpr auto WakeAhead = std::chrono::microseconds(500);
inline constexpr auto ComingSoon = std::chrono::milliseconds(1);

// The byte a request names its entry point by, and back; None for any other byte.
constexpr char RequestByte(TBrainEntry entry) {
  switch (entry) {
    case TBrainEntry::Reset:
      return 'R';
    case TBrainEntry::YouAreFacingAWall:
      return 'W';
    case TBrainEntry::YouAreNotFacingAWall:
      return 'O';
    case TBrainEntry::None:
      break;
  }
  return '?';
}
constexpr TBrainEntry RequestEntry(char byte) {
  for (const TBrainEntry entry :
       {TBrainEntry::Reset, TBrainEntry::YouAreFacingAWall, TBrainEntry::YouAreNotFacingAWall}) {
    if (RequestByte(entry) == byte) return entry;
  }
  return TBrainEntry::None;
}

}  // namespace skitterun
