#pragma once

// The run's pictures (a snapshot, the report's player) are drawn by the window's own painters in a
// helper program of their own, skitterun-pictures, started at the first picture a run asks for:
// the GUI library the painters need takes longer to load than a run of quick races takes.
//
// The helper reads requests on its standard input and answers on its standard output, both one
// socket: a kind byte, a 64-bit little-endian length and that many bytes, each way. The two are
// the same build, so the payloads are the runner's own wire messages and race records.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/posix.h"
#include "race_outcome.h"
#include "replay/race_record.h"

namespace skitterun {

inline constexpr std::string_view PictureHelperName = "skitterun-pictures";

enum class TPictureRequest : std::uint8_t { Snapshot = 1, Replay = 2, PlayerAssets = 3 };
// The reply's kind: the picture, or the error the drawing raised, as its kind and its text.
enum class TPictureReply : std::uint8_t { Done = 0, RecordError, FileError, RangeError, Failed };

// A frame of either side: false when the peer is gone or sent less.
bool SendPictureFrame(int fd, std::uint8_t kind, std::string_view payload);
bool ReadPictureFrame(int fd, std::uint8_t& kind, std::string& payload);

// The snapshot request's fields, and back.
struct TSnapshotRequest {
  TRaceJob job;
  TRaceOutcome outcome;
  std::optional<std::int32_t> atTurn;
  bool trails = false;
  std::uint8_t trailSlots = 0x3F;
  std::int32_t marks = 0;
};
std::string EncodeSnapshotRequest(const TSnapshotRequest& request);
TSnapshotRequest DecodeSnapshotRequest(std::string_view payload);

// The helper, started at the first request and ended with this object. Its errors are raised here
// as they were raised there; a helper that cannot start or ends before it answers is a TFileError.
class TPictureHelper {
 public:
  TPictureHelper() = default;
  ~TPictureHelper();
  TPictureHelper(const TPictureHelper&) = delete;
  TPictureHelper& operator=(const TPictureHelper&) = delete;

  // As pictures/snapshot.h's SnapshotPng.
  std::string SnapshotPng(const TSnapshotRequest& request);
  // As pictures/replay_data.h's ReplayJson and PlayerAssetsJson. Raises TRecordError.
  std::string ReplayJson(const TRaceRecord& record, const std::string& source);
  std::string PlayerAssetsJson();

 private:
  std::string Ask(TPictureRequest kind, std::string_view payload);
  void Start();
  void End();

  pid_t pid_ = -1;
  TFd socket_;
};

}  // namespace skitterun
