#include "replaced_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <utility>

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
    : path_(std::move(path)), what_(std::move(what)), at_(AT_FDCWD) {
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
      fifo_ = S_ISFIFO(existing->st_mode);
    }
    if (::faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) Fail(errno);
  }
  if (!into_ && ::faccessat(AT_FDCWD, FolderOf(target_).c_str(), W_OK | X_OK, AT_EACCESS) != 0)
    Fail(errno);
}

TReplacedFile::TReplacedFile(int folder, std::string name, std::string what)
    : path_(name), what_(std::move(what)), target_(std::move(name)), at_(folder) {
  struct stat existing {};
  if (::fstatat(at_, target_.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(existing.st_mode)) Fail(EISDIR);
    if (!S_ISREG(existing.st_mode) && !S_ISLNK(existing.st_mode))
      Fail("it is not a regular file but " + std::string(FileKind(existing.st_mode)));
    if (S_ISREG(existing.st_mode) && ::faccessat(at_, target_.c_str(), W_OK, AT_EACCESS) != 0)
      Fail(errno);
  } else if (errno != ENOENT) {
    Fail(errno);
  }
  if (::faccessat(at_, ".", W_OK | X_OK, AT_EACCESS) != 0) Fail(errno);
}

TFd OpenWritableFolder(const std::string& path, const std::string& what) {
  const auto fail = [&](int error) {
    throw TFileError("Cannot write " + what + ": " + std::strerror(error));
  };
  TFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) fail(errno);
  // Permissions alone do not say it: root ignores them, and a read-only mount or /proc does not.
  for (int attempt = 0;; ++attempt) {
    const std::string probe = TempName();
    TFd file(::openat(folder.get(), probe.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.valid()) {
      ::unlinkat(folder.get(), probe.c_str(), 0);
      break;
    }
    if (errno != EEXIST || attempt == 100) fail(errno);
  }
  return folder;
}

void TReplacedFile::Write(std::string_view bytes) const {
  TStream stream = Open();
  stream.Append(bytes);
  stream.Commit();
}

TReplacedFile::TStream TReplacedFile::Open() const {
  TStream stream(*this);
  if (into_) {
    // As an input, a FIFO is never waited for: without a reader the open fails at once.
    stream.fd_.Reset(
        ::open(target_.c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
    if (!stream.fd_.valid() && errno == ENXIO && fifo_) Fail("it is a FIFO that no program reads");
    if (!stream.fd_.valid()) Fail(errno);
    return stream;
  }
  const bool inFolder = at_ != AT_FDCWD;
  const fs::path folder = inFolder ? fs::path() : fs::path(FolderOf(target_));
  for (int attempt = 0; !stream.fd_.valid(); ++attempt) {
    const std::string temp = (folder / TempName()).string();
    // Mode 0666 lets the umask and the folder's default ACL decide a new file's permissions.
    stream.fd_.Reset(
        ::openat(at_, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (stream.fd_.valid()) stream.temp_ = temp;
    if (!stream.fd_.valid() && (errno != EEXIST || attempt == 100)) Fail(errno);
  }

  struct stat existing {};
  if (::fstatat(at_, target_.c_str(), &existing, inFolder ? AT_SYMLINK_NOFOLLOW : 0) == 0 &&
      S_ISREG(existing.st_mode)) {
    struct stat created {};
    if (::fstat(stream.Fd(), &created) != 0) stream.Fail(errno);
    // Owner and group before the mode, since a change of owner clears set-id bits. A writer who may
    // not give the file away may still keep its group.
    if ((created.st_uid != existing.st_uid || created.st_gid != existing.st_gid) &&
        ::fchown(stream.Fd(), existing.st_uid, existing.st_gid) != 0) {
      if (errno != EPERM) stream.Fail(errno);
      if (::fchown(stream.Fd(), static_cast<uid_t>(-1), existing.st_gid) != 0 && errno != EPERM)
        stream.Fail(errno);
    }
    ::fchmod(stream.Fd(),
             existing.st_mode & 07777);  // best effort: some file systems have no modes
  }
  return stream;
}

TReplacedFile::TStream::TStream(TStream&& other) noexcept
    : file_(other.file_), fd_(std::move(other.fd_)), temp_(std::exchange(other.temp_, {})) {}

TReplacedFile::TStream::~TStream() {
  if (!temp_.empty()) ::unlinkat(file_.at_, temp_.c_str(), 0);
}

void TReplacedFile::TStream::Fail(int error) {
  if (!temp_.empty()) ::unlinkat(file_.at_, std::exchange(temp_, {}).c_str(), 0);
  fd_.Reset();
  file_.Fail(error);
}

void TReplacedFile::TStream::Append(std::string_view bytes) {
  if (!fd_.valid()) file_.Fail(EBADF);
  // What is written into was opened without blocking: a full pipe is waited for here.
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd_.get(), bytes.data(), bytes.size());
    if (put < 0 && errno == EAGAIN) {
      pollfd ready{fd_.get(), POLLOUT, 0};
      ::poll(&ready, 1, -1);
    } else if (put < 0 && errno != EINTR) {
      Fail(errno);
    } else if (put == 0) {
      Fail(EIO);
    } else if (put > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(put));
    }
  }
}

void TReplacedFile::TStream::Commit() {
  if (!fd_.valid()) file_.Fail(EBADF);
  if (temp_.empty()) {
    if (fd_.Close() != 0) Fail(errno);
    return;
  }
  if (::fsync(fd_.get()) != 0) Fail(errno);
  if (fd_.Close() != 0) Fail(errno);
  if (::renameat(file_.at_, temp_.c_str(), file_.at_, file_.target_.c_str()) != 0) Fail(errno);
  temp_.clear();
}

}  // namespace skitterun
