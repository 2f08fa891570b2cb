#pragma once

// What a brain draws on its canvas: marks and texts on blocks of its own coordinates (relative to
// its start block, x East, y North) and log lines. The program hands each library one table; what
// the brain does through it is kept as operations, taken after each call.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "draw/canvas_picture.h"

namespace skitterun {

inline constexpr unsigned CanvasVersion = 1;
// What the board shows of a text and what a log line keeps, at most.
inline constexpr std::size_t CanvasTextCharacters = 3;
inline constexpr std::size_t CanvasLineBytes = 200;
// The operations a brain's canvas keeps of one call and of one race (from one Reset to the next):
// what is drawn past them is dropped, and one log line says so. A log line weighs one operation
// for every CanvasLogBytesAnOp bytes it keeps, so that the caps bound memory and records too.
inline constexpr std::size_t CanvasCallOps = 10'000;
inline constexpr std::size_t CanvasRaceOps = 1'000'000;
inline constexpr std::size_t CanvasLogBytesAnOp = 16;
// The most bytes EncodeCanvasOps makes of one call's operations: each weighs at most a text of
// four-byte characters, and the line about the caps comes on top.
inline constexpr std::size_t CanvasOpHeadBytes = 15;  // kind, x, y, colour, text length
inline constexpr std::size_t CanvasCallBytes =
    CanvasCallOps * (CanvasOpHeadBytes + 4 * CanvasTextCharacters) + CanvasOpHeadBytes +
    CanvasLineBytes;

// What an operation counts against the caps.
inline std::size_t CanvasOpWeight(const TCanvasOp& op) {
  if (op.kind != TCanvasOp::Log || op.text.size() <= CanvasLogBytesAnOp) return 1;
  return (op.text.size() + CanvasLogBytesAnOp - 1) / CanvasLogBytesAnOp;
}

// Operations as bytes, for a brain host's packet and a race record; DecodeCanvasOps raises
// std::invalid_argument on bytes EncodeCanvasOps did not make.
std::string EncodeCanvasOps(const TCanvasOps& ops);
TCanvasOps DecodeCanvasOps(std::string_view bytes);

// What of `ops` a picture keeps: from the last clear on, each block's last mark and last text, in
// the order they came. Applied, they make the same picture; log lines are left out.
TCanvasOps PictureOps(const TCanvasOps& ops);

// The table a library is handed, and the operations it made since they were last taken. Off, it
// keeps nothing, so that a brain drawing in a run that records nothing costs next to nothing.
//
// It keeps only what is drawn on the thread that calls the brain, while a TCall is open there: a
// brain drawing from a thread of its own, or after its call returned, is ignored having read only
// the atomic recording switch, so no such call can race with the program's own use of the object.
class TCanvasRecorder {
 public:
  TCanvasRecorder();
  TCanvasRecorder(const TCanvasRecorder&) = delete;
  TCanvasRecorder& operator=(const TCanvasRecorder&) = delete;

  // One call into the brain that draws on `recorder`, on this thread; none (nullptr): a call whose
  // drawing nobody keeps, which costs nothing.
  class TCall {
   public:
    explicit TCall(TCanvasRecorder* recorder) : recorder_(recorder) {
      if (recorder) outer_ = Enter(recorder);
    }
    ~TCall() {
      if (recorder_) Leave(outer_);
    }
    TCall(const TCall&) = delete;
    TCall& operator=(const TCall&) = delete;

   private:
    TCanvasRecorder* recorder_;
    TCanvasRecorder* outer_ = nullptr;
  };

  // A call into the brain that draws on `recorder` begins on this thread, within the call whose
  // recorder is returned; Leave(it) ends it. For a loop that cannot afford a TCall's cleanup.
  static TCanvasRecorder* Enter(TCanvasRecorder* recorder) {
    TCanvasRecorder* outer = open_;
    open_ = recorder;
    recorder->callOps_ = 0;
    return outer;
  }
  static void Leave(TCanvasRecorder* outer) { open_ = outer; }

  // The SkitterunCanvas table, as the brain header declares it.
  const void* Table() const { return &table_; }
  void SetRecording(bool on) { recording_.store(on, std::memory_order_relaxed); }
  bool Recording() const { return recording_.load(std::memory_order_relaxed); }
  // A race starts: CanvasRaceOps counts again.
  void NewRace() {
    raceOps_ = 0;
    told_ = false;
  }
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
  // The recorder `context` names, when it may keep an operation now.
  static TCanvasRecorder* Open(void* context);
  // Whether an operation of `weight` fits the caps, counted if so; the first that does not makes
  // the line that says so.
  bool Room(std::size_t weight);
  [[gnu::cold, gnu::noinline]] void Tell();

  // The recorder of the call this thread is in, if any.
  [[gnu::tls_model("initial-exec")]] static constinit thread_local TCanvasRecorder* open_;

  TTable table_;
  // Read by whichever thread draws, before anything else: off, a mark costs that one load.
  std::atomic<bool> recording_ = false;
  TCanvasOps ops_;
  std::size_t callOps_ = 0;
  std::size_t raceOps_ = 0;
  bool told_ = false;  // that operations were dropped, this race
};

}  // namespace skitterun
