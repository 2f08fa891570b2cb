#include "brain_library.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <type_traits>
#include <utility>

#include "maze/errors.h"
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

std::string SystemError(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

std::string SlotLabel(int slot) {
  return "Slot " + std::to_string(slot) + " (" + std::string(SlotName(slot)) + "): ";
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

TLibraryBrain::TOwnedFd::TOwnedFd(TOwnedFd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}

TLibraryBrain::TOwnedFd& TLibraryBrain::TOwnedFd::operator=(TOwnedFd&& other) noexcept {
  if (this != &other) {
    if (fd >= 0) close(fd);
    fd = std::exchange(other.fd, -1);
  }
  return *this;
}

TLibraryBrain::TOwnedFd::~TOwnedFd() {
  if (fd >= 0) close(fd);
}

void TLibraryBrain::TCloseLibrary::operator()(void* handle) const {
  dlclose(handle);
}

TLibraryBrain::TLibraryBrain(int slot, const std::filesystem::path& file)
    // An absolute path always holds a slash, so the loader never searches for it.
    : slot_(slot), file_(std::filesystem::absolute(file)) {
  SlotName(slot);
  const std::string path = file_.string();
  // The loader hands out an already loaded file again (it compares device and inode), which would
  // make two slots share one brain's state.
  if (void* loaded = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD)) {
    dlclose(loaded);
    LoadPrivateCopy();
  } else {
    handle_.reset(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL));
    if (!handle_)
      throw TBrainBindError(Slot() + path + " could not be loaded: " + LoaderError(path));
  }
  reset_ = reinterpret_cast<TResetEntry>(Symbol("Reset"));
  facingAWall_ = reinterpret_cast<TAnswerEntry>(Symbol("YouAreFacingAWall"));
  notFacingAWall_ = reinterpret_cast<TAnswerEntry>(Symbol("YouAreNotFacingAWall"));
}

TLibraryBrain::~TLibraryBrain() = default;

std::string TLibraryBrain::Slot() const {
  return SlotLabel(slot_);
}

// The copy lives in sealed anonymous memory, so no other process can change it, and it has an inode
// of its own, so the loader treats it as a new library.
void TLibraryBrain::LoadPrivateCopy() {
  const std::string path = file_.string();
  TOwnedFd in;
  in.fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in.fd < 0) throw TBrainBindError(Slot() + SystemError(path + " could not be read"));
  const std::string name = "skitterun-brain-" + std::string(SlotName(slot_));
  copy_.fd = memfd_create(name.c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (copy_.fd < 0) throw TBrainBindError(Slot() + SystemError("no private copy of " + path));
  char chunk[1 << 16];
  for (;;) {
    const ssize_t got = read(in.fd, chunk, sizeof chunk);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      throw TBrainBindError(Slot() + SystemError(path + " could not be read"));
    }
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = write(copy_.fd, chunk + done, static_cast<std::size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) throw TBrainBindError(Slot() + SystemError("no private copy of " + path));
      done += put;
    }
  }
  fcntl(copy_.fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);

  // The loader also matches by name: a copy it kept from an earlier load (a library that cannot be
  // unloaded) may still be known under this descriptor's number, so move to a number it has not
  // seen.
  std::string copyPath;
  for (;;) {
    copyPath = "/proc/self/fd/" + std::to_string(copy_.fd);
    void* stale = dlopen(copyPath.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (!stale) {
      handle_.reset(dlopen(copyPath.c_str(), RTLD_NOW | RTLD_LOCAL));
      break;
    }
    dlclose(stale);
    TOwnedFd moved;
    moved.fd = fcntl(copy_.fd, F_DUPFD_CLOEXEC, copy_.fd + 1);
    if (moved.fd < 0) throw TBrainBindError(Slot() + SystemError("no private copy of " + path));
    copy_ = std::move(moved);
  }
  if (!handle_) {
    throw TBrainBindError(Slot() + "the private copy of " + path +
                          " could not be loaded: " + LoaderError(copyPath));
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
  try {
    return call();
  } catch (const std::exception& e) {
    throw TBrainError(where() + e.what());
  } catch (...) {
    throw TBrainError(where() + "it threw an exception that is not a std::exception.");
  }
}

std::string TLibraryBrain::Reset() {
  TBrainNameBuffer buffer{};
  Guarded("Reset", [&] { reset_(buffer.data()); });
  return DecodeBrainName(buffer);
}

std::uint8_t TLibraryBrain::YouAreFacingAWall() {
  return Guarded("YouAreFacingAWall", [&] { return facingAWall_(); });
}

std::uint8_t TLibraryBrain::YouAreNotFacingAWall() {
  return Guarded("YouAreNotFacingAWall", [&] { return notFacingAWall_(); });
}

std::vector<std::filesystem::path> BrainFolders() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {SKITTERUN_INSTALL_PREFIX "/" SKITTERUN_BRAIN_DIR};
  // Found from the program rather than from the configured prefix, so a copy installed under any
  // prefix (<prefix>/bin/skitterun) finds its own brains.
  const std::filesystem::path folder = program.parent_path();
  return {folder, (folder / ".." / SKITTERUN_BRAIN_DIR).lexically_normal()};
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

namespace {

// `example` is a brain that did bind, to show in the fix; empty when none did.
std::string BindReport(const std::vector<std::string>& problems, const std::vector<int>& failed,
                       const std::vector<std::filesystem::path>& folders,
                       const std::filesystem::path& example) {
  std::string text = "Skitterun cannot start: " + std::to_string(problems.size()) + " of the " +
                     std::to_string(SlotCount) + " brain libraries could not be bound.\n";
  for (const std::string& problem : problems) text += "  " + problem + "\n";
  text += "The program looks for brain libraries in these folders, in this order:\n";
  for (const std::filesystem::path& folder : folders) text += "  " + folder.string() + "\n";
  const std::filesystem::path first = folders.empty() ? std::filesystem::path() : folders.front();
  text += failed.size() == 1 ? "To fix it, copy a brain library to that name"
                             : "To fix it, copy a brain library to each of those names";
  text += " in the first folder, for example:\n  cp " +
          ShellWord(example.empty() ? "YourBrain.so" : example.string()) + " " +
          ShellWord((first / BrainFileName(failed.front())).string()) + "\n";
  return text;
}

}  // namespace

TBrainLineup BindBrains(const std::vector<std::filesystem::path>& folders) {
  TBrainLineup lineup;
  std::vector<std::string> problems;
  std::vector<int> failed;
  std::filesystem::path example;
  for (int slot = 1; slot <= SlotCount; ++slot) {
    const std::filesystem::path file = FindBrainFile(slot, folders);
    try {
      if (file.empty())
        throw TBrainBindError(SlotLabel(slot) + BrainFileName(slot) + " was not found.");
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
