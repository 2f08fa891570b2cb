/*
 * Packs and unpacks the frames between the pool and its workers; the order of the fields here is
 * the format itself, so writer and reader must change together.
 */
#include "worker_frame.h"

#include "wire.h"

namespace skitterun {

std::string WorkerFrame(TFrameKind kind, std::uint64_t nonce, std::string_view payload) {
  TWireWriter writer;
  writer.Field(kind);
  writer.Field(nonce);
  // A string field writes its 64-bit length first, which completes the head.
  writer.Field(payload);
  return writer.Take();
}

TFrameHeadFields ReadFrameHead(std::string_view head) {
  // Fewer than FrameHead bytes make the reader throw TWireError.
  TWireReader reader(head.substr(0, FrameHead));
  TFrameHeadFields fields;
  fields.kind = reader.Get<std::uint8_t>();
  fields.nonce = reader.Get<std::uint64_t>();
  fields.size = reader.Get<std::uint64_t>();
  return fields;
}

std::string StartFrame(std::uint64_t nonce) {
  TWireWriter start;
  start.Field(nonce);
  return start.Take();
}

std::string JobFrame(std::uint64_t nonce, std::string_view job) {
  std::string frame;
  AppendJobFrame(frame, nonce, job);
  return frame;
}

void AppendJobFrame(std::string& frames, std::uint64_t nonce, std::string_view job) {
  const std::uint64_t size = job.size();
  // The same bytes as TWireWriter gives for an integer, appended without a temporary string.
  frames.append(reinterpret_cast<const char*>(&nonce), sizeof nonce);
  frames.append(reinterpret_cast<const char*>(&size), sizeof size);
  frames.append(job);
}

}  // namespace skitterun
