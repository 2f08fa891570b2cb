#include "brain_canvas.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <stdexcept>
#include <tuple>

#include "maze/consts.h"
#include "skitterun/ant_brain.h"

namespace skitterun {

static_assert(CanvasVersion == SKITTERUN_CANVAS_VERSION);
static_assert(
    std::is_same_v<decltype(&::SkitterunUseCanvas), unsigned (*)(const SkitterunCanvas*)>);

namespace {

// The first characters of UTF-8 text, whole characters only. A character is a byte that does not
// continue one and up to three that do, so that no text, however made, keeps more than four bytes a
// character: the text is read no further than that.
std::string Characters(const char* text, std::size_t characters) {
  std::size_t length = 0;
  std::size_t count = 0;
  std::size_t run = 0;  // bytes of the character at `length`
  for (; text[length]; ++length) {
    const bool continues = (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80;
    if (!continues || run == 0 || run == 4) {
      if (count == characters) break;
      ++count;
      run = 0;
    }
    ++run;
  }
  return std::string(text, length);
}

// From any start block of the grid, a block further than this is off the board: keeping it would
// cost memory and record lines and show nothing.
bool OnSomeBoard(int x, int y) {
  constexpr int Reach = MazeSize - 1;
  return x >= -Reach && x <= Reach && y >= -Reach && y <= Reach;
}

std::string Bytes(const char* text, std::size_t bytes) {
  std::size_t length = strnlen(text, bytes + 1);
  if (length > bytes) {
    length = bytes;
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  }
  return std::string(text, length);
}

template <typename T>
void Put(std::string& out, T value) {
  char bytes[sizeof(T)];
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
    // The recorder's texts are short; any other would not come back as it went.
    if (op.text.size() > UINT16_MAX) throw std::invalid_argument("a canvas text is too long");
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
    if (kind > TCanvasOp::Log) throw std::invalid_argument("an unknown canvas operation");
    op.kind = static_cast<TCanvasOp::TKind>(kind);
    op.x = Get<std::int32_t>(bytes);
    op.y = Get<std::int32_t>(bytes);
    op.colour = Get<std::uint32_t>(bytes);
    const auto size = Get<std::uint16_t>(bytes);
    if (bytes.size() < size) throw std::invalid_argument("canvas operations cut short");
    op.text.assign(bytes.substr(0, size));
    bytes.remove_prefix(size);
    ops.push_back(std::move(op));
  }
  return ops;
}

TCanvasOps PictureOps(const TCanvasOps& ops) {
  std::size_t from = 0;
  for (std::size_t i = ops.size(); i-- > 0;) {
    if (ops[i].kind == TCanvasOp::Clear) {
      from = i;
      break;
    }
  }
  // Marks and texts are apart in a picture: a block's last of each kind stands.
  using TKey = std::tuple<TCanvasOp::TKind, std::int32_t, std::int32_t>;
  std::map<TKey, std::size_t> last;
  for (std::size_t i = from; i < ops.size(); ++i) {
    if (ops[i].kind == TCanvasOp::Mark || ops[i].kind == TCanvasOp::Write)
      last[{ops[i].kind, ops[i].x, ops[i].y}] = i;
  }
  TCanvasOps kept;
  kept.reserve(last.size() + 1);
  for (std::size_t i = from; i < ops.size(); ++i) {
    const TCanvasOp& op = ops[i];
    const bool stands = op.kind == TCanvasOp::Clear ||
                        ((op.kind == TCanvasOp::Mark || op.kind == TCanvasOp::Write) &&
                         last.at({op.kind, op.x, op.y}) == i);
    if (stands) kept.push_back(op);
  }
  return kept;
}

constinit thread_local TCanvasRecorder* TCanvasRecorder::open_ = nullptr;

TCanvasRecorder::TCanvasRecorder()
    : table_{CanvasVersion, this, &OnMark, &OnWrite, &OnClear, &OnLog} {
  static_assert(sizeof(TTable) == sizeof(SkitterunCanvas) &&
                offsetof(TTable, log) == offsetof(SkitterunCanvas, Log));
}

TCanvasRecorder* TCanvasRecorder::Open(void* context) {
  // Another thread's call reads nothing of the recorder but the atomic switch.
  auto* self = static_cast<TCanvasRecorder*>(context);
  if (!self->recording_.load(std::memory_order_relaxed) || open_ != self) return nullptr;
  return self;
}

bool TCanvasRecorder::Room(std::size_t weight) {
  if (callOps_ + weight <= CanvasCallOps && raceOps_ + weight <= CanvasRaceOps) [[likely]] {
    callOps_ += weight;
    raceOps_ += weight;
    return true;
  }
  if (!told_) Tell();
  return false;
}

void TCanvasRecorder::Tell() {
  told_ = true;
  ops_.push_back({TCanvasOp::Log, 0, 0, 0,
                  "The canvas keeps " + std::to_string(CanvasCallOps) + " operations a call and " +
                      std::to_string(CanvasRaceOps) +
                      " a race: what this brain draws past them is dropped."});
}

void TCanvasRecorder::OnMark(void* context, int x, int y, unsigned long colour) {
  TCanvasRecorder* self = Open(context);
  if (self && OnSomeBoard(x, y) && self->Room(1))
    self->ops_.push_back(
        {TCanvasOp::Mark, x, y, static_cast<std::uint32_t>(colour & 0xFFFFFF), {}});
}

void TCanvasRecorder::OnWrite(void* context, int x, int y, const char* text) {
  TCanvasRecorder* self = Open(context);
  if (self && text && OnSomeBoard(x, y) && self->Room(1))
    self->ops_.push_back({TCanvasOp::Write, x, y, 0, Characters(text, CanvasTextCharacters)});
}

void TCanvasRecorder::OnClear(void* context) {
  TCanvasRecorder* self = Open(context);
  if (self && self->Room(1)) self->ops_.push_back({TCanvasOp::Clear, 0, 0, 0, {}});
}

void TCanvasRecorder::OnLog(void* context, const char* line) {
  TCanvasRecorder* self = Open(context);
  if (!self || !line) return;
  TCanvasOp op{TCanvasOp::Log, 0, 0, 0, Bytes(line, CanvasLineBytes)};
  if (self->Room(CanvasOpWeight(op))) self->ops_.push_back(std::move(op));
}

}  // namespace skitterun
