/*
 * Carries picture requests to a helper process over one socket and turns its replies into return
 * values or exceptions. Each public request packs its payload and goes through Ask, which starts
 * the process when no socket is held, sends one frame and blocks for one frame back. An error
 * reply leaves the helper running for the next request, while a broken exchange ends it, and the
 * next request starts another. Requests share that single stream without a lock, so they must not
 * overlap.
 */
#include "picture_helper.h"

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "base/errors.h"
#include "plugin/brain_host.h"
#include "race_messages.h"
#include "wire.h"

// POSIX leaves this declaration to the program; Start passes it on so that the helper inherits the
// environment.
extern char** environ;

namespace skitterun {

// The length is copied in the machine's own byte order, as ReadPictureFrame copies it back. A
// payload of 5 bytes makes a frame of 14: one for the kind, eight for the length, then the
// payload.
bool SendPictureFrame(int fd, std::uint8_t kind, std::string_view payload) {
  std::string frame(1, static_cast<char>(kind));
  const std::uint64_t size = payload.size();
  char length[sizeof size];
  std::memcpy(length, &size, sizeof size);
  frame.append(length, sizeof length);
  frame.append(payload);
  return SendAll(fd, frame.data(), frame.size());
}

// On false, kind and payload may already be partly overwritten, so they count only after true.
bool ReadPictureFrame(int fd, std::uint8_t& kind, std::string& payload) {
  char head[1 + sizeof(std::uint64_t)];
  if (ReadAll(fd, head, sizeof head) != static_cast<long>(sizeof head)) return false;
  kind = static_cast<std::uint8_t>(head[0]);
  std::uint64_t size = 0;
  std::memcpy(&size, head + 1, sizeof size);
  // Read a piece at a time, so that a length no peer sends cannot make this allocate it at once.
  payload.clear();
  char chunk[1 << 16];
  while (payload.size() < size) {
    // The cap keeps the read from running into the next frame: a payload of 70000 bytes is read as
    // 65536 and then 4464.
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(sizeof chunk, size - payload.size()));
    if (ReadAll(fd, chunk, want) != static_cast<long>(want)) return false;
    payload.append(chunk, want);
  }
  return true;
}

// DecodeSnapshotRequest reads the fields in this same order, so a change to one must be made in
// both.
std::string EncodeSnapshotRequest(const TSnapshotRequest& request) {
  TWireWriter wire;
  wire.Field(EncodeJob(request.job));
  wire.Field(EncodeOutcome(request.outcome));
  wire.Field(request.atTurn);
  wire.Field(request.trails);
  wire.Field(request.trailSlots);
  wire.Field(request.marks);
  return wire.Take();
}

TSnapshotRequest DecodeSnapshotRequest(std::string_view payload) {
  TWireReader wire(payload);
  TSnapshotRequest request;
  std::string job;
  std::string outcome;
  wire.Field(job);
  wire.Field(outcome);
  request.job = DecodeJob(job);
  request.outcome = DecodeOutcome(outcome);
  wire.Field(request.atTurn);
  wire.Field(request.trails);
  wire.Field(request.trailSlots);
  wire.Field(request.marks);
  return request;
}

TPictureHelper::~TPictureHelper() {
  End();
}

std::string TPictureHelper::SnapshotPng(const TSnapshotRequest& request) {
  return Ask(TPictureRequest::Snapshot, EncodeSnapshotRequest(request));
}

// The record travels as the text FormatRaceRecord gives.
std::string TPictureHelper::ReplayJson(const TRaceRecord& record, const std::string& source) {
  TWireWriter wire;
  wire.Field(FormatRaceRecord(record));
  wire.Field(source);
  return Ask(TPictureRequest::Replay, wire.Take());
}

std::string TPictureHelper::PlayerAssetsJson() {
  return Ask(TPictureRequest::PlayerAssets, {});
}

// The members are set only after the spawn succeeds, so a failure leaves no helper behind and the
// next request tries again.
void TPictureHelper::Start() {
  const std::string program = FindHelperProgram(PictureHelperName).string();
  int ends[2];
  // Close-on-exec keeps our end out of the helper; holding a copy of it, the helper would not see
  // end of input when End closes ours. The dup2 copies on its standard input and output do not
  // carry the flag and stay open.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
    throw TFileError(SystemError("Cannot start the picture helper " + program));
  TFd ours(ends[0]);
  TFd theirs(ends[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, theirs.get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, theirs.get(), STDOUT_FILENO);
  std::string name(PictureHelperName);
  char* argv[] = {name.data(), nullptr};
  pid_t pid = -1;
  const int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    // posix_spawn returns its error number, so errno is not consulted.
    throw TFileError("Cannot start the picture helper " + program + ": " + std::strerror(error));
  }
  pid_ = pid;
  socket_ = std::move(ours);
}

// The socket must close before the wait, or a helper waiting for requests would keep waitpid
// blocked. The wait reaps the child, and resetting pid_ makes a second call harmless, as when the
// destructor follows a failed Ask.
void TPictureHelper::End() {
  socket_.Reset();  // its end of input: it exits
  if (pid_ > 0) {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  pid_ = -1;
}

std::string TPictureHelper::Ask(TPictureRequest kind, std::string_view payload) {
  if (!socket_.valid()) Start();
  std::uint8_t reply = 0;
  std::string answer;
  if (!SendPictureFrame(socket_.get(), static_cast<std::uint8_t>(kind), payload) ||
      !ReadPictureFrame(socket_.get(), reply, answer)) {
    // After a partial frame the stream has no known boundary to resume from, so this helper is
    // given up.
    End();
    throw TFileError("The picture helper " + std::string(PictureHelperName) +
                     " ended before it drew the picture");
  }
  switch (static_cast<TPictureReply>(reply)) {
    case TPictureReply::Done:
      return answer;
    case TPictureReply::RecordError:
      throw TRecordError(answer);
    case TPictureReply::FileError:
      throw TFileError(answer);
    case TPictureReply::RangeError:
      throw TRangeError(answer);
    case TPictureReply::Failed:
      break;
  }
  // Reached for Failed and for a reply kind outside the enum, with the helper's text as the
  // message.
  throw std::runtime_error(answer);
}

}  // namespace skitterun
