#include "brain_library.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <type_traits>
#include <utility>

#include "base/errors.h"
#include "base/fork_guard.h"
#include "base/posix.h"
#include "brain_name.h"
#include "skitterun/ant_brain.h"

namespace skitterun {

static_assert(std::is_same_v<decltype(&::Reset), void (*)(unsigned char*)>);
static_assert(std::is_same_v<decltype(&::YouAreFacingAWall), unsigned char (*)()>);
static_assert(std::is_same_v<decltype(&::YouAreNotFacingAWall), unsigned char (*)()>);
static_assert(AnswerAdvance == SKITTERUN_ADVANCE && AnswerLeft == SKITTERUN_LEFT &&
              AnswerRight == SKITTERUN_RIGHT);
static_assert(BrainNameSize == SKITTERUN_NAME_SIZE);

namespace {

// The loader's reason, without the file name it starts with when the caller names the file anyway.
std::string LoaderError(const std::string& path) {
  const char* text = dlerror();
  std::string reason = text ? text : "unknown error";
  if (reason.starts_with(path + ": ")) reason.erase(0, path.size() + 2);
  return reason;
}

// A path as a shell argument, quoted only when it needs to be.
std::string ShellWord(const std::string& word) {
  if (word.find_first_not_of(
          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/._-+") ==
      std::string::npos) {
    return word;
  }
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

std::string_view SlotName(int slot) {
  if (slot < 1 || slot > SlotCount) {
    throw TRangeError("Range check error: brain slot " + std::to_string(slot) + " is not 1..6");
  }
  return SlotNames[static_cast<std::size_t>(slot - 1)];
}

std::string BrainFileName(int slot) {
  return std::string(SlotName(slot)) + std::string(BrainFileSuffix);
}

std::string SlotLabel(int slot) {
  return "Slot " + std::to_string(slot) + " (" + std::string(SlotName(slot)) + "): ";
}

void TLibraryBrain::TCloseLibrary::operator()(void* handle) const {
  dlclose(handle);
}

TLibraryBrain::TLibraryBrain(int slot, const std::filesystem::path& file, TLoad load)
    // An absolute path always holds a slash, so the loader never searches for it.
    : slot_(slot), file_(std::filesystem::absolute(file)) {
  SlotName(slot);
  const std::string path = file_.string();
  // The loader would open a FIFO and wait for a writer, or read a device: look first, without
  // waiting.
  TRegularFile opened = OpenRegularFile(path);
  if (!opened.kind.empty()) {
    throw TBrainBindError(Slot() + path + " is not a regular file but " + std::string(opened.kind) +
                          ".");
  }
  if (!opened.fd.valid())
    throw TBrainBindError(Slot() + SystemError(path + " could not be loaded", opened.error));
  // The loader hands out an already loaded file again (it compares device and inode), which would
  // make two slots share one brain's state.
  if (load == TLoad::PrivateCopy) {
    LoadPrivateCopy(std::move(opened.fd));
  } else if (void* loaded = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD)) {
    dlclose(loaded);
    LoadPrivateCopy(std::move(opened.fd));
  } else {
    handle_.reset(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL));
    if (!handle_)
      throw TBrainBindError(Slot() + path + " could not be loaded: " + LoaderError(path));
  }
  reset_ = reinterpret_cast<TResetEntry>(Symbol("Reset"));
  facingAWall_ = reinterpret_cast<TAnswerEntry>(Symbol("YouAreFacingAWall"));
  notFacingAWall_ = reinterpret_cast<TAnswerEntry>(Symbol("YouAreNotFacingAWall"));
  if (void* use = dlsym(handle_.get(), "SkitterunUseCanvas")) {
    using TUseCanvas = unsigned (*)(const void*);
    unsigned version = 0;
    try {
      version = Guarded("SkitterunUseCanvas",
                        [&] { return reinterpret_cast<TUseCanvas>(use)(canvas_.Table()); });
    } catch (const TBrainError& e) {
      throw TBrainBindError(Slot() + e.what());
    }
    if (version != CanvasVersion) {
      throw TBrainBindError(
          Slot() + file_.string() + " was built for canvas version " + std::to_string(version) +
          ", which this program does not know (it knows " + std::to_string(CanvasVersion) +
          "): rebuild it with this program's skitterun/ant_brain.h.");
    }
    usesCanvas_ = true;
  }
}

TLibraryBrain::~TLibraryBrain() {
  // The loader frees its own name as it unloads the library.
  if (loaderName_) {
    link_map* map = nullptr;
    if (dlinfo(handle_.get(), RTLD_DI_LINKMAP, &map) == 0 && map) map->l_name = loaderName_;
  }
}

std::string TLibraryBrain::Slot() const {
  return SlotLabel(slot_);
}

// The copy lives in sealed anonymous memory, so no other process can change it, and it has an inode
// of its own, so the loader treats it as a new library.
void TLibraryBrain::LoadPrivateCopy(TFd in) {
  const std::string path = file_.string();
  const std::string name = "skitterun-brain-" + std::string(SlotName(slot_));
  copy_.Reset(memfd_create(name.c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!copy_.valid()) throw TBrainBindError(Slot() + SystemError("no private copy of " + path));
  char chunk[1 << 16];
  for (;;) {
    const long got = ReadAll(in.get(), chunk, sizeof chunk);
    if (got == 0) break;
    if (got < 0) throw TBrainBindError(Slot() + SystemError(path + " could not be read"));
    if (!WriteAll(copy_.get(), chunk, static_cast<std::size_t>(got)))
      throw TBrainBindError(Slot() + SystemError("no private copy of " + path));
  }
  fcntl(copy_.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);

  // The loader also matches by name: a copy it kept from an earlier load (a library that cannot be
  // unloaded) may still be known under this descriptor's number, so move to a number it has not
  // seen.
  std::string copyPath;
  for (;;) {
    // By the process's number rather than "self": a debugger reads the library by this name, in a
    // process of its own.
    copyPath = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(copy_.get());
    void* stale = dlopen(copyPath.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (!stale) {
      handle_.reset(dlopen(copyPath.c_str(), RTLD_NOW | RTLD_LOCAL));
      break;
    }
    dlclose(stale);
    TFd moved(fcntl(copy_.get(), F_DUPFD_CLOEXEC, copy_.get() + 1));
    if (!moved.valid()) throw TBrainBindError(Slot() + SystemError("no private copy of " + path));
    copy_ = std::move(moved);
  }
  if (!handle_) {
    throw TBrainBindError(Slot() + "the private copy of " + path +
                          " could not be loaded: " + LoaderError(copyPath));
  }
  // dladdr answers with the loader's name for the library, here /proc/<pid>/fd/N: a brain looking
  // for its files beside it must be told the slot file instead.
  link_map* map = nullptr;
  if (dlinfo(handle_.get(), RTLD_DI_LINKMAP, &map) == 0 && map) {
    shownName_ = path;
    loaderName_ = map->l_name;
    map->l_name = shownName_.data();
  }
}

void* TLibraryBrain::Symbol(const char* entry) const {
  dlerror();
  void* address = dlsym(handle_.get(), entry);
  if (!address) {
    throw TBrainBindError(Slot() + file_.string() + " does not export the entry point \"" + entry +
                          "\" (a brain exports Reset, YouAreFacingAWall and YouAreNotFacingAWall "
                          "with C linkage).");
  }
  return address;
}

template <typename TCall>
auto TLibraryBrain::Guarded(const char* entry, TCall call) -> decltype(call()) {
  const auto where = [&] {
    return "The brain in slot " + std::to_string(slot_) + " (" + std::string(SlotName(slot_)) +
           ", " + file_.filename().string() + ") failed in " + entry + ": ";
  };
  // A copy the brain forked that came back here ends here; the brain itself is at fault.
  const std::uint64_t forks = StrayForks();
  const auto checkForks = [&] {
    if (StrayForks() != forks && ForkedCopyCameBack()) {
      const std::string reason(ForkedCopyFault);
      throw TBrainForkError(where() + reason, reason);
    }
  };
  try {
    if constexpr (std::is_void_v<decltype(call())>) {
      call();
      checkForks();
    } else {
      auto result = call();
      checkForks();
      return result;
    }
  } catch (const TBrainForkError&) {
    throw;
  } catch (const std::exception& e) {
    checkForks();
    throw TBrainError(where() + e.what(), e.what());
  } catch (...) {
    checkForks();
    const std::string reason = "it threw an exception that is not a std::exception.";
    throw TBrainError(where() + reason, reason);
  }
}

std::string TLibraryBrain::Reset() {
  TBrainNameBuffer buffer{};
  canvas_.NewRace();
  const TCanvasRecorder::TCall drawing(&canvas_);
  Guarded("Reset", [&] { reset_(buffer.data()); });
  return DecodeBrainName(buffer);
}

std::uint8_t TLibraryBrain::YouAreFacingAWall() {
  const TCanvasRecorder::TCall drawing(&canvas_);
  return Guarded("YouAreFacingAWall", [&] { return facingAWall_(); });
}

std::uint8_t TLibraryBrain::YouAreNotFacingAWall() {
  const TCanvasRecorder::TCall drawing(&canvas_);
  return Guarded("YouAreNotFacingAWall", [&] { return notFacingAWall_(); });
}

std::filesystem::path FindBrainFile(int slot, const std::vector<std::filesystem::path>& folders) {
  const std::string name = BrainFileName(slot);
  for (const std::filesystem::path& folder : folders) {
    if (folder.empty()) continue;
    const std::filesystem::path candidate = folder / name;
    // A broken link counts as found, so the loader's error names it instead of "not found".
    std::error_code error;
    if (std::filesystem::exists(std::filesystem::symlink_status(candidate, error)))
      return candidate;
  }
  return {};
}

// `example` is a brain that did bind, to show in the fix; empty when none did.
namespace {

// Where the fix copies to: over a slot file that is there but unusable in --brains or the user's
// own folder; else into the user's own folder, which comes before the rest and needs no root; else
// over the unusable file; else beside the brains that did bind; else into the last folder that
// exists, which for an installed copy is its brains folder rather than bin/.
std::filesystem::path FixTarget(int slot, const std::vector<std::filesystem::path>& folders,
                                const std::filesystem::path& example,
                                const std::filesystem::path& user) {
  const std::string name = BrainFileName(slot);
  const auto userAt = std::find(folders.begin(), folders.end(), user);
  const std::filesystem::path found = FindBrainFile(slot, folders);
  if (!found.empty() && userAt != folders.end()) {
    const auto foundAt = std::find(folders.begin(), folders.end(), found.parent_path());
    if (foundAt <= userAt) return found;
  }
  if (userAt != folders.end()) return user / name;
  if (!found.empty()) return found;
  if (!example.empty()) return example.parent_path() / name;
  for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
    std::error_code error;
    if (std::filesystem::is_directory(*folder, error)) return *folder / name;
  }
  return (folders.empty() ? std::filesystem::path() : folders.front()) / name;
}

}  // namespace

std::string BindReport(const std::vector<std::string>& problems, const std::vector<int>& failed,
                       const std::vector<std::filesystem::path>& folders,
                       const std::filesystem::path& example) {
  std::string text = "Skitterun cannot start: " + std::to_string(problems.size()) + " of the " +
                     std::to_string(SlotCount) + " brain libraries could not be bound.\n";
  for (const std::string& problem : problems) text += "  " + problem + "\n";
  text += "Where each slot file was found:\n";
  for (int slot = 1; slot <= SlotCount; ++slot) {
    const std::filesystem::path found = FindBrainFile(slot, folders);
    text +=
        "  " + BrainFileName(slot) + ": " + (found.empty() ? "not found" : found.string()) + "\n";
  }
  text += "The program looks for brain libraries in these folders, in this order:\n";
  for (const std::filesystem::path& folder : folders) text += "  " + folder.string() + "\n";
  text += failed.size() == 1 ? "To fix it, copy a brain library to that name"
                             : "To fix it, copy a brain library to each of those names";
  const std::filesystem::path target =
      FixTarget(failed.front(), folders, example, UserBrainFolder(ThisProgramsPlaces()));
  text += ", for example:\n";
  std::error_code error;
  if (!std::filesystem::is_directory(target.parent_path(), error))
    text += "  mkdir -p " + ShellWord(target.parent_path().string()) + "\n";
  text += "  cp " + ShellWord(example.empty() ? "YourBrain.so" : example.string()) + " " +
          ShellWord(target.string()) + "\n";
  return text;
}

TBrainLineup BindBrains(const std::vector<std::filesystem::path>& folders,
                        const std::function<void(int slot)>& loading) {
  TBrainLineup lineup;
  std::vector<std::string> problems;
  std::vector<int> failed;
  std::filesystem::path example;
  for (int slot = 1; slot <= SlotCount; ++slot) {
    const std::filesystem::path file = FindBrainFile(slot, folders);
    try {
      if (file.empty())
        throw TBrainBindError(SlotLabel(slot) + BrainFileName(slot) + " was not found.");
      if (loading) loading(slot);
      auto brain = std::make_unique<TLibraryBrain>(slot, file);
      if (example.empty()) example = brain->File();
      lineup[static_cast<std::size_t>(slot - 1)] = std::move(brain);
    } catch (const TBrainBindError& e) {
      problems.emplace_back(e.what());
      failed.push_back(slot);
    }
  }
  if (!problems.empty()) throw TBrainBindError(BindReport(problems, failed, folders, example));
  return lineup;
}

}  // namespace skitterun
