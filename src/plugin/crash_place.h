#pragma once

// Where a brain crashed. A process that runs brains catches the signals of a crash and notes, in
// its handler, the faulting instruction and the return addresses above it, each as a loaded
// library and an offset into it; the process that hears of the crash turns them into source lines
// and functions (from the library's debug information, else its symbols).

#include <signal.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace skitterun {

// Plain bytes, so that it can cross a socket or sit in memory another process reads; whoever
// reads it takes it as a hint, never as a length or an index it trusts.
struct TCrashRecord {
  static constexpr std::uint32_t Filled = 0x43525348;  // "CRSH"
  static constexpr std::size_t MostFrames = 16;
  static constexpr std::size_t MostModules = 6;
  static constexpr std::size_t NameSize = 240;
  static constexpr std::uint8_t NoModule = 0xff;  // offset is then the bare address

  struct TFrame {
    std::uint64_t offset = 0;  // from the library's load address: what its symbols give
    std::uint8_t module = NoModule;
  };

  std::uint32_t filled = 0;  // Filled once the rest is written
  std::int32_t signal = 0;
  std::uint64_t address = 0;  // what the fault touched (si_addr)
  std::uint32_t frameCount = 0;
  TFrame frames[MostFrames];  // the faulting instruction first, then the return addresses
  char modules[MostModules][NameSize] = {};  // the libraries' paths, as the loader names them
};

// Installs the crash handler in this process, on an alternate stack for the thread that calls it:
// on SIGSEGV, SIGBUS, SIGFPE, SIGILL or SIGABRT it fills `record` (which must outlive the process's
// brains), calls `tell` when given (it must be async-signal-safe), and the signal then takes its
// default course, so the process ends as it would have without it. A brain that sets its own
// handler replaces it. Call it again after loading libraries is not needed: the handler looks them
// up as it runs.
void CatchCrashes(TCrashRecord* record, void (*tell)(const TCrashRecord& record) = nullptr);

// Writes "<prefix>crashed: SIGSEGV at Red.so+0x11c5, Red.so+0x1203, ..." and a line end to `fd`,
// with nothing that allocates: for a process that will not live to resolve its own crash.
void WriteCrashLine(int fd, const char* prefix, const TCrashRecord& record);

// One frame of a crash, as far as the library's file tells.
struct TCrashFrame {
  std::filesystem::path module;  // empty when the address was in no library
  std::uint64_t offset = 0;
  std::string function;  // "Step()", "(anonymous namespace)::Step(int)"; empty when unknown
  std::string file;      // the source file's path; empty without debug information
  int line = 0;
};

// The record's frames; none when it is not filled.
std::vector<TCrashFrame> ResolveCrash(const TCrashRecord& record);

// "my_brain.cpp:91 in Step()", or "Red.so+0x1234 in Step()" without debug information.
std::string FrameText(const TCrashFrame& frame);

// The same with the library and offset after a source line: "my_brain.cpp:91 in Step()
// (MyBrain.so+0x1234)", as a frame of the inspector's list.
std::string FrameWithLibrary(const TCrashFrame& frame);

// " at my_brain.cpp:91 in Step()": the first frame in one of `brains` (the slot files), else the
// first frame; empty when there is none.
std::string CrashPlace(const std::vector<TCrashFrame>& frames,
                       const std::vector<std::filesystem::path>& brains);

}  // namespace skitterun
