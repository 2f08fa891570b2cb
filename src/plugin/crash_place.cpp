/*
 * Records a crash inside the signal handler and turns the record into readable places later,
 * perhaps in another process. CatchCrashes prepares what the handler needs, then installs OnCrash,
 * which lets Note fill the record once, calls the teller and restores the signal's default action.
 * ResolveCrash works from the record and the library files alone, looking offsets up through
 * libdwfl, and the text functions format its frames. The handler side must stay free of allocation
 * and locks; the resolving side allocates and belongs outside a handler.
 */
#include "crash_place.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <elfutils/libdwfl.h>
#include <execinfo.h>
#include <link.h>
#include <ucontext.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "base/posix.h"

namespace skitterun {

namespace {

constexpr std::array<int, 5> CrashSignals{SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// Deep enough to reach past the handler's own frames and a recursion's top.
constexpr int MostTraced = 64;

TCrashRecord* target = nullptr;
void (*teller)(const TCrashRecord&) = nullptr;
// The main program's path, which the loader leaves unnamed.
char programPath[TCrashRecord::NameSize] = {};
// The first crash to set this owns the record. A second one, in another thread or inside Note
// itself, goes straight to the default action and can't overwrite what is being written.
std::atomic<bool> crashing{false};
// A recursion that uses up the normal stack leaves no room for a handler there, so it runs on
// these 64 KiB.
alignas(16) char alternateStack[1 << 16];

void CopyName(char* to, const char* from) {
  std::size_t i = 0;
  for (; from && from[i] && i + 1 < TCrashRecord::NameSize; ++i) to[i] = from[i];
  to[i] = '\0';
}

// Compares no more than CopyName keeps, so a path cut at 239 characters still matches its full
// form and does not take a second module slot.
bool SameName(const char* a, const char* b) {
  std::size_t i = 0;
  for (; i + 1 < TCrashRecord::NameSize && a[i] && a[i] == b[i]; ++i) {
  }
  return i + 1 == TCrashRecord::NameSize || a[i] == b[i];
}

std::uintptr_t FaultingInstruction(const void* context) {
  const auto* user = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  return static_cast<std::uintptr_t>(user->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return static_cast<std::uintptr_t>(user->uc_mcontext.pc);
#else
  (void)user;
  return 0;
#endif
}

// Only what is async-signal-safe: the record is fixed memory, _dl_find_object takes no lock, and
// backtrace() has loaded its unwinder before (CatchCrashes calls it once), which then looks up
// unwind tables through _dl_find_object too, allocating nothing. A frame-pointer walk would lose
// the callers of optimised brains, built without frame pointers; the unwind tables do not.
void Note(int signal, const siginfo_t* info, const void* context) {
  TCrashRecord& record = *target;
  // Cleared first and set again last, so a record whose writing broke off reads as not filled.
  record.filled = 0;
  record.signal = signal;
  record.address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  record.frameCount = 0;
  for (auto& name : record.modules) name[0] = '\0';

  void* traced[MostTraced];
  const int count = backtrace(traced, MostTraced);
  const std::uintptr_t pc = FaultingInstruction(context);
  // The trace starts in this handler: the fault's own frame is the one at the faulting instruction.
  int first = count;
  for (int i = 0; i < count; ++i) {
    if (reinterpret_cast<std::uintptr_t>(traced[i]) == pc) {
      first = i;
      break;
    }
  }
  // Appends without a bounds check: the call for pc comes while the record is empty, and the loop
  // tests frameCount. A frame starts as a bare address and becomes an offset once its library has
  // a slot.
  const auto add = [&](std::uintptr_t address) {
    TCrashRecord::TFrame& frame = record.frames[record.frameCount++];
    frame = {address, TCrashRecord::NoModule};
    dl_find_object found{};
    if (_dl_find_object(reinterpret_cast<void*>(address), &found) != 0 || !found.dlfo_link_map)
      return;
    const link_map* map = found.dlfo_link_map;
    const char* name = map->l_name && map->l_name[0] ? map->l_name : programPath;
    // Slots fill from the front, so the first empty one ends the search. A seventh library finds
    // none, and its frames keep their bare addresses.
    std::size_t module = 0;
    while (module < TCrashRecord::MostModules && record.modules[module][0] &&
           !SameName(record.modules[module], name))
      ++module;
    if (module == TCrashRecord::MostModules) return;
    if (!record.modules[module][0]) CopyName(record.modules[module], name);
    // With the library loaded at 0x7f0000000000, the address 0x7f0000001203 becomes offset 0x1203.
    frame = {address - map->l_addr, static_cast<std::uint8_t>(module)};
  };
  // When the trace misses the faulting instruction, that address is recorded alone, since the loop
  // below then starts at count.
  if (first == count && pc != 0) add(pc);
  for (int i = first; i < count && record.frameCount < TCrashRecord::MostFrames; ++i)
    add(reinterpret_cast<std::uintptr_t>(traced[i]));
  record.filled = TCrashRecord::Filled;
}

void OnCrash(int signal, siginfo_t* info, void* context) {
  const int saved = errno;
  if (target && !crashing.exchange(true)) {
    Note(signal, info, context);
    if (teller) teller(*target);
  }
  // The default action must be back before the signal comes again, or a repeated fault would enter
  // the handler without end. The signal is blocked while its handler runs, so a raised one takes
  // effect on return.
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  sigaction(signal, &standard, nullptr);
  // A fault of the processor comes again as the instruction runs again, now by default; a signal
  // someone sent (abort() among them) is sent again.
  if (info->si_code <= 0) raise(signal);
  errno = saved;
}

// readlink adds no terminator, hence the byte kept back for it; on failure the path is left empty.
void ReadProgramPath() {
  char path[TCrashRecord::NameSize];
  const ssize_t got = readlink("/proc/self/exe", path, sizeof path - 1);
  path[got > 0 ? got : 0] = '\0';
  CopyName(programPath, path);
}

}  // namespace

void WriteCrashLine(int fd, const char* prefix, const TCrashRecord& record) {
  char line[1024];
  std::size_t at = 0;
  const auto put = [&](const char* text) {
    // Stopping one byte short here and in hex leaves room for the line end, however long the names
    // are.
    for (; text && *text && at + 1 < sizeof line; ++text) line[at++] = *text;
  };
  const auto hex = [&](std::uint64_t value) {
    char digits[17];
    int count = 0;
    do {
      digits[count++] = "0123456789abcdef"[value % 16];
      value /= 16;
    } while (value != 0);
    put("0x");
    while (count > 0 && at + 1 < sizeof line) line[at++] = digits[--count];
  };
  put(prefix);
  put("crashed: SIG");
  put(sigabbrev_np(record.signal));
  for (std::uint32_t i = 0; i < record.frameCount && i < TCrashRecord::MostFrames; ++i) {
    const TCrashRecord::TFrame& frame = record.frames[i];
    put(i == 0 ? " at " : ", ");
    if (frame.module < TCrashRecord::MostModules) {
      const char* name = record.modules[frame.module];
      const char* base = name;
      for (const char* c = name; *c; ++c) {
        if (*c == '/') base = c + 1;
      }
      put(base);
      put("+");
    }
    hex(frame.offset);
  }
  line[at++] = '\n';
  (void)!write(fd, line, at);
}

void CatchCrashes(TCrashRecord* record, void (*tell)(const TCrashRecord&)) {
  ReadProgramPath();
  void* warm[1];
  backtrace(warm, 1);
  // Set before the handlers are installed, since a signal can arrive as soon as the first one is.
  target = record;
  teller = tell;
  crashing = false;
  stack_t stack{};
  stack.ss_sp = alternateStack;
  stack.ss_size = sizeof alternateStack;
  sigaltstack(&stack, nullptr);
  for (const int signal : CrashSignals) {
    struct sigaction action {};
    action.sa_sigaction = OnCrash;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
  }
}

namespace {

struct TDwflEnd {
  void operator()(Dwfl* dwfl) const { dwfl_end(dwfl); }
};
using TDwfl = std::unique_ptr<Dwfl, TDwflEnd>;

const Dwfl_Callbacks OfflineCallbacks = {
    .find_elf = dwfl_build_id_find_elf,
    .find_debuginfo = dwfl_standard_find_debuginfo,
    .section_address = dwfl_offline_section_address,
    .debuginfo_path = nullptr,
};

// _Z4Stepv becomes Step(). A name that does not demangle, such as main, gets the parentheses
// added, so both kinds read alike.
std::string Demangled(const char* name) {
  int status = -1;
  const std::unique_ptr<char, decltype(&std::free)> plain(
      abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
  if (status == 0 && plain) return plain.get();
  return std::string(name) + "()";
}

// One library's file, opened as a regular file only: the record's paths are a brain's to write,
// and a FIFO or a device must never hold the reader up.
struct TModule {
  TDwfl dwfl;
  Dwfl_Module* module = nullptr;
};

TModule OpenModule(const std::string& path) {
  TModule opened;
  TRegularFile file = OpenRegularFile(path);
  if (!file.fd.valid()) return opened;
  opened.dwfl.reset(dwfl_begin(&OfflineCallbacks));
  if (!opened.dwfl) return opened;
  dwfl_report_begin(opened.dwfl.get());
  const std::string name = std::filesystem::path(path).filename().string();
  // At its own link-time addresses, which the record's offsets are.
  opened.module =
      dwfl_report_elf(opened.dwfl.get(), name.c_str(), path.c_str(), file.fd.get(), 0, true);
  if (opened.module) file.fd.release();  // the library's now
  dwfl_report_end(opened.dwfl.get(), nullptr, nullptr);
  return opened;
}

void Describe(TModule& opened, std::uint64_t address, TCrashFrame& frame) {
  if (!opened.module) return;
  GElf_Off within = 0;
  GElf_Sym symbol{};
  // The symbol found may end before the address: 0x50 into a symbol of size 0x40 is rejected. A
  // size of 0 tells nothing about the end, so such a symbol is accepted.
  if (const char* name =
          dwfl_module_addrinfo(opened.module, address, &within, &symbol, nullptr, nullptr, nullptr);
      name && (symbol.st_size == 0 || within < symbol.st_size))
    frame.function = Demangled(name);
  if (Dwfl_Line* line = dwfl_module_getsrc(opened.module, address)) {
    int number = 0;
    if (const char* file = dwfl_lineinfo(line, nullptr, &number, nullptr, nullptr, nullptr);
        file && number > 0) {
      frame.file = file;
      frame.line = number;
    }
  }
}

}  // namespace

std::vector<TCrashFrame> ResolveCrash(const TCrashRecord& given) {
  std::vector<TCrashFrame> frames;
  const TCrashRecord record = given;  // a copy: the original may still be written to
  if (record.filled != TCrashRecord::Filled) return frames;
  // Keeps a library's file open for the later frames in it, and remembers a failed opening too, so
  // a module slot is tried once per call.
  std::map<std::size_t, TModule> opened;
  const std::uint32_t count = std::min<std::uint32_t>(
      record.frameCount, static_cast<std::uint32_t>(TCrashRecord::MostFrames));
  for (std::uint32_t i = 0; i < count; ++i) {
    const TCrashRecord::TFrame& raw = record.frames[i];
    TCrashFrame frame;
    // The recorded offset is kept for display even where the look-up uses one less: a return
    // address 0x1203 is looked up at 0x1202 and shown as 0x1203.
    frame.offset = raw.offset;
    if (raw.module < TCrashRecord::MostModules) {
      const char* name = record.modules[raw.module];
      const std::string path(name, strnlen(name, TCrashRecord::NameSize));
      if (!path.empty()) {
        frame.module = path;
        auto it = opened.find(raw.module);
        if (it == opened.end()) it = opened.emplace(raw.module, OpenModule(path)).first;
        // A return address is the instruction after the call: the call's line is the one before.
        Describe(it->second, i == 0 || raw.offset == 0 ? raw.offset : raw.offset - 1, frame);
      }
    }
    frames.push_back(std::move(frame));
  }
  return frames;
}

namespace {

std::string LibraryText(const TCrashFrame& frame) {
  char offset[32];
  std::snprintf(offset, sizeof offset, "0x%llx", static_cast<unsigned long long>(frame.offset));
  return frame.module.empty() ? std::string(offset)
                              : frame.module.filename().string() + "+" + offset;
}

}  // namespace

std::string FrameText(const TCrashFrame& frame) {
  std::string text = frame.file.empty() ? LibraryText(frame)
                                        : std::filesystem::path(frame.file).filename().string() +
                                              ":" + std::to_string(frame.line);
  if (!frame.function.empty()) text += " in " + frame.function;
  return text;
}

std::string FrameWithLibrary(const TCrashFrame& frame) {
  return frame.file.empty() ? FrameText(frame) : FrameText(frame) + " (" + LibraryText(frame) + ")";
}

std::string CrashPlace(const std::vector<TCrashFrame>& frames,
                       const std::vector<std::filesystem::path>& brains) {
  if (frames.empty()) return {};
  // Frames are walked innermost first, so when a brain calls abort() the C library's frames are
  // passed over and the brain's own is named.
  for (const TCrashFrame& frame : frames) {
    for (const std::filesystem::path& brain : brains) {
      // Equal paths match without asking the file system; equivalent also matches links to the
      // same file, and the error code turns a missing file into no match instead of an exception.
      std::error_code error;
      if (!frame.module.empty() &&
          (frame.module == brain || std::filesystem::equivalent(frame.module, brain, error)))
        return " at " + FrameText(frame);
    }
  }
  return " at " + FrameText(frames.front());
}

}  // namespace skitterun
