#include "replaced_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>

#include "errors.h"
#include "posix.h"

namespace skitterun {

namespace fs = std::filesystem;

namespace {

// Linux follows at most this many links in one path.
constexpr int MaxLinkHops = 40;

// The shell opened it for this process: replacing it would leave the process writing to a file
// nobody can see any more.
bool IsStandardOutput(const struct stat& file) {
  for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    struct stat open {};
    if (::fstat(fd, &open) == 0 && open.st_dev == file.st_dev && open.st_ino == file.st_ino)
      return true;
  }
  return false;
}

// Short, so that a target name of NAME_MAX bytes still leaves room for it, and hidden.
std::string TempName() {
  static std::atomic<std::uint64_t> counter{0};
  std::uint64_t bits =
      counter.fetch_add(1) ^
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
      (static_cast<std::uint64_t>(::getpid()) << 40);
  // splitmix64's finaliser, so that close seeds give unrelated names
  bits = (bits ^ (bits >> 30)) * 0xBF58476D1CE4E5B9u;
  bits = (bits ^ (bits >> 27)) * 0x94D049BB133111EBu;
  bits ^= bits >> 31;
  constexpr std::string_view Letters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string name = ".skitterun-";
  for (int i = 0; i < 8; ++i, bits /= Letters.size()) name += Letters[bits % Letters.size()];
  return name;
}

std::string FolderOf(const std::string& file) {
  const fs::path path(file);
  return path.has_parent_path() ? path.parent_path().string() : ".";
}

}  // namespace

void TReplacedFile::Fail(std::string_view reason) const {
  throw TFileError("Cannot write " + what_ + ": " + std::string(reason));
}

void TReplacedFile::Fail(int error) const {
  Fail(std::strerror(error));
}

TReplacedFile::TReplacedFile(std::string path, std::string what, TOthers others)
    : path_(std::move(path)), what_(std::move(what)) {
  // Followed link by link, as a link to a file not there yet has no canonical path. As the kernel
  // follows it, a relative link is relative to the folder the link is in.
  fs::path target = path_;
  std::optional<struct stat> existing;
  for (int hops = 0;; ++hops) {
    struct stat status {};
    if (::lstat(target.c_str(), &status) != 0) {
      if (errno != ENOENT) Fail(errno);
      break;
    }
    if (!S_ISLNK(status.st_mode)) {
      existing = status;
      break;
    }
    if (hops == MaxLinkHops) Fail(ELOOP);
    std::error_code error;
    const fs::path link = fs::read_symlink(target, error);
    if (error) Fail(error.value());
    target = link.is_absolute() ? link : target.parent_path() / link;
  }
  target_ = target.string();
  if (existing) {
    if (S_ISDIR(existing->st_mode)) Fail(EISDIR);
    if (!S_ISREG(existing->st_mode) || (others == WriteInto && IsStandardOutput(*existing))) {
      if (others == Refuse)
        Fail("it is not a regular file but " + std::string(FileKind(existing->st_mode)));
      into_ = true;
    }
    if (::faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) Fail(errno);
  }
  if (!into_ && ::faccessat(AT_FDCWD, FolderOf(target_).c_str(), W_OK | X_OK, AT_EACCESS) != 0)
    Fail(errno);
}

void TReplacedFile::Write(std::string_view bytes) const {
  if (into_) {
    TFd fd(::open(target_.c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) Fail(errno);
    if (!WriteAll(fd.get(), bytes.data(), bytes.size())) Fail(errno);
    if (fd.Close() != 0) Fail(errno);
    return;
  }
  const fs::path folder = FolderOf(target_);
  std::string temp;
  TFd fd;
  for (int attempt = 0; !fd.valid(); ++attempt) {
    temp = (folder / TempName()).string();
    // Mode 0666 lets the umask and the folder's default ACL decide a new file's permissions.
    fd.Reset(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!fd.valid() && (errno != EEXIST || attempt == 100)) Fail(errno);
  }
  const auto failAndClean = [&](int error) {
    ::unlink(temp.c_str());
    Fail(error);
  };

  struct stat existing {};
  if (::stat(target_.c_str(), &existing) == 0) {
    struct stat created {};
    if (::fstat(fd.get(), &created) != 0) failAndClean(errno);
    // Owner and group before the mode, since a change of owner clears set-id bits. A writer who may
    // not give the file away may still keep its group.
    if ((created.st_uid != existing.st_uid || created.st_gid != existing.st_gid) &&
        ::fchown(fd.get(), existing.st_uid, existing.st_gid) != 0) {
      if (errno != EPERM) failAndClean(errno);
      if (::fchown(fd.get(), static_cast<uid_t>(-1), existing.st_gid) != 0 && errno != EPERM)
        failAndClean(errno);
    }
    ::fchmod(fd.get(), existing.st_mode & 07777);  // best effort: some file systems have no modes
  }

  if (!WriteAll(fd.get(), bytes.data(), bytes.size())) failAndClean(errno);
  if (::fsync(fd.get()) != 0) failAndClean(errno);
  if (fd.Close() != 0) failAndClean(errno);
  if (::rename(temp.c_str(), target_.c_str()) != 0) failAndClean(errno);
}

}  // namespace skitterun
