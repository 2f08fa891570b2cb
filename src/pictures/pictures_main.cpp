// skitterun-pictures: the runner's pictures, drawn by the window's own painters in a process of
// their own (runner/picture_helper.h), so that a run which makes none never loads the GUI library.

#include <unistd.h>

#include <csignal>
#include <exception>
#include <string>

#include "base/errors.h"
#include "replay/race_record.h"
#include "replay_data.h"
#include "runner/picture_helper.h"
#include "runner/wire.h"
#include "snapshot.h"

namespace {

using namespace skitterun;

std::string Draw(TPictureRequest kind, const std::string& payload) {
  switch (kind) {
    case TPictureRequest::Snapshot: {
      const TSnapshotRequest r = DecodeSnapshotRequest(payload);
      return SnapshotPng(r.job, r.outcome, r.atTurn, r.trails, r.trailSlots, r.marks);
    }
    case TPictureRequest::Replay: {
      TWireReader wire(payload);
      std::string record;
      std::string source;
      wire.Field(record);
      wire.Field(source);
      return ReplayJson(ParseRaceRecord(record, source), source);
    }
    case TPictureRequest::PlayerAssets:
      return PlayerAssetsJson();
  }
  throw std::runtime_error("the picture helper was asked for what it does not draw");
}

}  // namespace

int main() {
  // The runner says when to stop, by closing the socket: a Ctrl-C in the terminal is its to take.
  std::signal(SIGINT, SIG_IGN);
  std::signal(SIGTERM, SIG_IGN);
  const TOffscreenGui gui;
  std::uint8_t kind = 0;
  std::string payload;
  while (ReadPictureFrame(STDIN_FILENO, kind, payload)) {
    TPictureReply reply = TPictureReply::Done;
    std::string answer;
    try {
      answer = Draw(static_cast<TPictureRequest>(kind), payload);
    } catch (const TRecordError& e) {
      reply = TPictureReply::RecordError;
      answer = e.what();
    } catch (const TFileError& e) {
      reply = TPictureReply::FileError;
      answer = e.what();
    } catch (const TRangeError& e) {
      reply = TPictureReply::RangeError;
      answer = e.what();
    } catch (const std::exception& e) {
      reply = TPictureReply::Failed;
      answer = e.what();
    }
    if (!SendPictureFrame(STDOUT_FILENO, static_cast<std::uint8_t>(reply), answer)) return 1;
  }
  return 0;
}
