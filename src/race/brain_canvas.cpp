/*
 * Records what a brain draws and logs, carries it as bytes and replays it into a picture. The
 * brain calls through a table of C functions, and each call made while recording becomes one
 * operation in a list. EncodeCanvasOps packs such a list and DecodeCanvasOps checks and unpacks
 * it; TCanvasPicture then applies the operations one at a time, in order, since a later one can
 * replace or clear an earlier one.
 */
#include "brain_canvas.h"

#include <cstring>
#include <stdexcept>

#include "skitterun/ant_brain.h"

namespace skitterun {

static_assert(CanvasVersion == SKITTERUN_CANVAS_VERSION);
static_assert(
    std::is_same_v<decltype(&::SkitterunUseCanvas), unsigned (*)(const SkitterunCanvas*)>);

namespace {

// The first characters of UTF-8 text, whole characters only.
std::string Characters(const char* text, std::size_t characters) {
  std::string kept;
  std::size_t count = 0;
  for (const char* c = text; *c; ++c) {
    // Continuation bytes (10xxxxxx) start no character. With a limit of 2, "aéb" keeps "a" and
    // both bytes of "é", and stops at "b".
    const bool starts = (static_cast<unsigned char>(*c) & 0xC0) != 0x80;
    if (starts && count++ == characters) break;
    kept += *c;
  }
  return kept;
}

std::string Bytes(const char* text, std::size_t bytes) {
  // Looking one byte past the limit tells a text that just fits from one that is too long, without
  // reading a long one to its end.
  std::size_t length = strnlen(text, bytes + 1);
  if (length > bytes) {
    // Steps back while the first byte left out is a continuation byte, so no character is split:
    // "abcé" with a limit of 4 becomes "abc".
    length = bytes;
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  }
  return std::string(text, length);
}

template <typename T>
void Put(std::string& out, T value) {
  char bytes[sizeof(T)];
  // Copies the value in the machine's own byte order, so both ends must share it; memcpy also
  // spares Get any need for alignment.
  std::memcpy(bytes, &value, sizeof(T));
  out.append(bytes, sizeof(T));
}

template <typename T>
T Get(std::string_view& in) {
  if (in.size() < sizeof(T)) throw std::invalid_argument("canvas operations cut short");
  T value;
  std::memcpy(&value, in.data(), sizeof(T));
  in.remove_prefix(sizeof(T));
  return value;
}

}  // namespace

std::string EncodeCanvasOps(const TCanvasOps& ops) {
  std::string out;
  for (const TCanvasOp& op : ops) {
    Put<std::uint8_t>(out, op.kind);
    Put(out, op.x);
    Put(out, op.y);
    Put(out, op.colour);
    // The length goes before the text, because the text has no end mark; it must fit in 16 bits.
    Put(out, static_cast<std::uint16_t>(op.text.size()));
    out += op.text;
  }
  return out;
}

TCanvasOps DecodeCanvasOps(std::string_view bytes) {
  TCanvasOps ops;
  while (!bytes.empty()) {
    TCanvasOp op;
    const auto kind = Get<std::uint8_t>(bytes);
    // Checked before the cast, so that Apply's switch meets only kinds it handles.
    if (kind > TCanvasOp::Log) throw std::invalid_argument("an unknown canvas operation");
    op.kind = static_cast<TCanvasOp::TKind>(kind);
    op.x = Get<std::int32_t>(bytes);
    op.y = Get<std::int32_t>(bytes);
    op.colour = Get<std::uint32_t>(bytes);
    const auto size = Get<std::uint16_t>(bytes);
    // Needed because substr would quietly return a shorter text, and remove_prefix must not go
    // past the end.
    if (bytes.size() < size) throw std::invalid_argument("canvas operations cut short");
    op.text.assign(bytes.substr(0, size));
    bytes.remove_prefix(size);
    ops.push_back(std::move(op));
  }
  return ops;
}

void TCanvasPicture::Apply(const TCanvasOp& op) {
  switch (op.kind) {
    case TCanvasOp::Mark:
      marks_[{op.x, op.y}] = op.colour & 0xFFFFFF;
      break;
    case TCanvasOp::Write:
      // Writing an empty text takes away the one at that place.
      if (op.text.empty()) {
        texts_.erase({op.x, op.y});
      } else {
        texts_[{op.x, op.y}] = op.text;
      }
      break;
    case TCanvasOp::Clear:
      marks_.clear();
      texts_.clear();
      break;
    case TCanvasOp::Log:
      break;
  }
}

TCanvasRecorder::TCanvasRecorder()
    : table_{CanvasVersion, this, &OnMark, &OnWrite, &OnClear, &OnLog} {
  // The brain reads the table as a SkitterunCanvas, so the size and the place of the last member
  // must match.
  static_assert(sizeof(TTable) == sizeof(SkitterunCanvas) &&
                offsetof(TTable, log) == offsetof(SkitterunCanvas, Log));
}

void TCanvasRecorder::OnMark(void* context, int x, int y, unsigned long colour) {
  auto& self = *static_cast<TCanvasRecorder*>(context);
  if (!self.recording_) return;
  // An unsigned long may be wider than 32 bits; only the low 24 are kept, so 0x1FF8000 becomes
  // 0xFF8000.
  self.ops_.push_back({TCanvasOp::Mark, x, y, static_cast<std::uint32_t>(colour & 0xFFFFFF), {}});
}

void TCanvasRecorder::OnWrite(void* context, int x, int y, const char* text) {
  auto& self = *static_cast<TCanvasRecorder*>(context);
  // A null text is dropped, but an empty one is recorded, as it erases when applied.
  if (!self.recording_ || !text) return;
  self.ops_.push_back({TCanvasOp::Write, x, y, 0, Characters(text, CanvasTextCharacters)});
}

void TCanvasRecorder::OnClear(void* context) {
  auto& self = *static_cast<TCanvasRecorder*>(context);
  if (!self.recording_) return;
  self.ops_.push_back({TCanvasOp::Clear, 0, 0, 0, {}});
}

void TCanvasRecorder::OnLog(void* context, const char* line) {
  auto& self = *static_cast<TCanvasRecorder*>(context);
  if (!self.recording_ || !line) return;
  self.ops_.push_back({TCanvasOp::Log, 0, 0, 0, Bytes(line, CanvasLineBytes)});
}

}  // namespace skitterun
