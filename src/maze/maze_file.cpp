#include "maze_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "errors.h"

namespace skitterun {

namespace {

constexpr char CR = '\r';
constexpr char LF = '\n';
constexpr char CtrlZ = '\x1A';
constexpr char Wall = 'W';

constexpr std::string_view TopRow = "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW W";
constexpr std::string_view BottomRow = "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW";
constexpr std::string_view HollowRow = "W                                      W";
static_assert(TopRow.size() == MazeSize && BottomRow.size() == MazeSize &&
              HollowRow.size() == MazeSize);

[[noreturn]] void Fail(std::string_view action, const std::string& fileName, int error) {
  throw TFileError("Cannot " + std::string(action) + " maze file \"" + fileName +
                   "\": " + std::strerror(error));
}

// Closes a descriptor on every path out; a close failure that matters is checked where it matters.
class TFd {
 public:
  explicit TFd(int fd) : fd_(fd) {}
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  ~TFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

}  // namespace

std::string FormatMaze(const TWallGrid& grid) {
  std::string text;
  text.reserve(MazeFileBytes);
  for (int y = 1; y <= MazeSize; ++y) {
    for (int x = 1; x <= MazeSize; ++x) text += grid(x, y) ? Wall : ' ';
    text += CR;
    text += LF;
  }
  return text;
}

void TMazeReader::EndLine() {
  std::array<char, MazeSize> line = line_;
  const auto use = [&line](std::string_view fixed) { std::copy(fixed.begin(), fixed.end(), line.begin()); };
  if (row_ == 1) {
    use(TopRow);
  } else if (row_ == MazeSize) {
    use(BottomRow);
  } else if (length_ != MazeSize) {
    use(HollowRow);
  }
  line.front() = Wall;
  line.back() = Wall;
  if (row_ == DefaultStartY) std::fill(line.begin() + 1, line.begin() + 7, ' ');
  for (int x = 1; x <= MazeSize; ++x) grid_.Set(x, row_, line[static_cast<std::size_t>(x - 1)] == Wall);

  ++row_;
  length_ = 0;
}

bool TMazeReader::Feed(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (ended_ || row_ > MazeSize) return false;
    if (afterCR_) {
      afterCR_ = false;
      if (bytes[i] == LF) {
        ++i;
        continue;
      }
    }
    if (length_ > MazeSize) {
      // The line is already too long to matter: skip straight to the next byte that can end it.
      const auto stop = std::find_if(bytes.begin() + static_cast<std::ptrdiff_t>(i), bytes.end(),
                                     [](char c) { return c == CR || c == CtrlZ; });
      i = static_cast<std::size_t>(stop - bytes.begin());
      if (i == bytes.size()) break;
    }
    const char c = bytes[i++];
    if (c == CtrlZ) {
      ended_ = true;
    } else if (c == CR) {
      EndLine();
      afterCR_ = true;
    } else {
      if (length_ < MazeSize) line_[length_] = c;
      if (length_ <= MazeSize) ++length_;
    }
  }
  return !ended_ && row_ <= MazeSize;
}

TWallGrid TMazeReader::Finish() {
  // The line cut short by the end keeps the bytes before it; every line after it is empty.
  while (row_ <= MazeSize) EndLine();
  return grid_;
}

TWallGrid ReadMazeFile(const std::string& fileName) {
  TFd fd(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) Fail("open", fileName, errno);

  TMazeReader reader;
  std::array<char, 64 * 1024> buffer;
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("read", fileName, errno);
    }
    if (n == 0) break;
    if (!reader.Feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)))) break;
  }
  return reader.Finish();
}

void LoadMaze(TMaze& maze, const std::string& fileName) { maze.Replace(ReadMazeFile(fileName)); }

void SaveMaze(const TMaze& maze, const std::string& fileName) {
  namespace fs = std::filesystem;
  const std::string text = FormatMaze(maze.Grid());

  // Saving through a symbolic link replaces the file it points to, not the link.
  fs::path target = fileName;
  std::error_code ec;
  if (fs::is_symlink(target, ec)) {
    fs::path resolved = fs::weakly_canonical(target, ec);
    if (!ec) target = resolved;
  }
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::string temp = (folder / ("." + target.filename().string() + ".XXXXXX")).string();

  TFd fd(::mkstemp(temp.data()));
  if (fd.get() < 0) Fail("write", fileName, errno);
  const auto failAndClean = [&](int error) {
    ::unlink(temp.c_str());
    Fail("write", fileName, error);
  };

  // Keep an existing file's permissions; a new file gets the usual ones (mkstemp makes it 0600).
  struct stat existing {};
  mode_t mode;
  if (::stat(target.c_str(), &existing) == 0) {
    mode = existing.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  ::fchmod(fd.get(), mode);  // best effort: some file systems have no permissions to set

  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd.get(), text.data() + written, text.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      failAndClean(errno);
    }
    written += static_cast<std::size_t>(n);
  }
  if (::fsync(fd.get()) != 0) failAndClean(errno);
  if (::close(fd.release()) != 0) failAndClean(errno);
  if (::rename(temp.c_str(), target.c_str()) != 0) failAndClean(errno);
}

}  // namespace skitterun
