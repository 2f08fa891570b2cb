#pragma once

// What a brain draws on its canvas: marks and texts on blocks of its own coordinates (relative to
// its start block, x East, y North) and log lines. The program hands each library one table; what
// the brain does through it is kept as operations, taken after each call.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace skitterun {

inline constexpr unsigned CanvasVersion = 1;
// What the board shows of a text and what a log line keeps, at most.
inline constexpr std::size_t CanvasTextCharacters = 3;
inline constexpr std::size_t CanvasLineBytes = 200;

struct TCanvasOp {
  enum TKind : std::uint8_t { Mark, Write, Clear, Log };
  TKind kind = Mark;
  std::int32_t x = 0;  // the brain's own coordinates
  std::int32_t y = 0;
  std::uint32_t colour = 0;  // 0xRRGGBB
  std::string text;          // Write: the text; Log: the line

  friend bool operator==(const TCanvasOp&, const TCanvasOp&) = default;
};
using TCanvasOps = std::vector<TCanvasOp>;

// Operations as bytes, for a brain host's packet and a race record; DecodeCanvasOps raises
// std::invalid_argument on bytes EncodeCanvasOps did not make.
std::string EncodeCanvasOps(const TCanvasOps& ops);
TCanvasOps DecodeCanvasOps(std::string_view bytes);

// One brain's canvas as it stands: the operations applied in order.
class TCanvasPicture {
 public:
  using TBlock = std::pair<std::int32_t, std::int32_t>;
  void Apply(const TCanvasOp& op);
  void Apply(const TCanvasOps& ops) {
    for (const TCanvasOp& op : ops) Apply(op);
  }
  const std::map<TBlock, std::uint32_t>& Marks() const { return marks_; }
  const std::map<TBlock, std::string>& Texts() const { return texts_; }
  bool Empty() const { return marks_.empty() && texts_.empty(); }

 private:
  std::map<TBlock, std::uint32_t> marks_;
  std::map<TBlock, std::string> texts_;
};

// The table a library is handed, and the operations it made since they were last taken. Off, it
// keeps nothing, so that a brain drawing in a run that records nothing costs next to nothing.
class TCanvasRecorder {
 public:
  TCanvasRecorder();
  TCanvasRecorder(const TCanvasRecorder&) = delete;
  TCanvasRecorder& operator=(const TCanvasRecorder&) = delete;

  // The SkitterunCanvas table, as the brain header declares it.
  const void* Table() const { return &table_; }
  void SetRecording(bool on) { recording_ = on; }
  bool Recording() const { return recording_; }
  TCanvasOps Take() { return std::exchange(ops_, {}); }
  bool HasOps() const { return !ops_.empty(); }

 private:
  struct TTable {  // the layout of SkitterunCanvas
    unsigned version;
    void* context;
    void (*mark)(void*, int, int, unsigned long);
    void (*write)(void*, int, int, const char*);
    void (*clear)(void*);
    void (*log)(void*, const char*);
  };
  static void OnMark(void* context, int x, int y, unsigned long colour);
  static void OnWrite(void* context, int x, int y, const char* text);
  static void OnClear(void* context);
  static void OnLog(void* context, const char* line);

  TTable table_;
  bool recording_ = false;
  TCanvasOps ops_;
};

}  // namespace skitterun
