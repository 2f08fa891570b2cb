#include "maze/maze_file.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "base/errors.h"
#include "maze/maze_generator.h"
#include "support/child.h"
#include "support/grids.h"
#include "support/reference_loader.h"

namespace skitterun {
namespace {

namespace fs = std::filesystem;
using namespace test;

// One fresh folder per test, removed afterwards.
class MazeFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/skitterun-maze-file-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }

  std::string Write(const std::string& name, const std::string& bytes) const {
    const std::string path = PathOf(name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  static struct stat Status(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status;
  }

  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  TWallGrid Load(const std::string& bytes) const { return ReadMazeFile(Write("case.MAZ", bytes)); }

  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
};

const std::string Top = "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW W";
const std::string Bottom(40, 'W');
const std::string Hollow = "W" + std::string(38, ' ') + "W";

// Rows of a grid as 'W' and ' ' text, for readable failures.
std::vector<std::string> Rows(const TWallGrid& grid) {
  std::vector<std::string> rows;
  for (int y = 1; y <= MazeSize; ++y) {
    std::string row;
    for (int x = 1; x <= MazeSize; ++x) row += grid(x, y) ? 'W' : ' ';
    rows.push_back(row);
  }
  return rows;
}

std::vector<std::string> OpenField() {
  std::vector<std::string> rows(40, Hollow);
  rows.front() = Top;
  rows.back() = Bottom;
  return rows;
}

// A well-formed maze with a wall pattern in every interior row, so a repaired row shows.
std::vector<std::string> Patterned() {
  std::vector<std::string> rows = OpenField();
  for (std::size_t y = 1; y < 38; ++y) {
    for (std::size_t x = 1; x < 39; ++x) rows[y][x] = (x * 7 + y * 3) % 5 == 0 ? 'W' : ' ';
  }
  rows[38] = "W      " + std::string(33, 'W');  // start line open, the rest of row 39 walled
  return rows;
}

std::string Join(const std::vector<std::string>& rows, const std::string& end) {
  std::string text;
  for (const auto& r : rows) text += r + end;
  return text;
}

TEST_F(MazeFileTest, ReadingRulesAndRepairs) {
  const std::vector<std::string> p = Patterned();
  const std::string crlf = Join(p, "\r\n");

  struct TCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> expected;
  };
  std::vector<TCase> cases;
  cases.push_back({"well-formed CR LF", crlf, p});
  cases.push_back({"CR alone ends a line", Join(p, "\r"), p});
  cases.push_back({"no line end after the last line", crlf.substr(0, crlf.size() - 2), p});
  cases.push_back(
      {"LF alone is an ordinary byte: one long first line", Join(p, "\n"), OpenField()});
  cases.push_back({"empty file", "", OpenField()});
  cases.push_back({"more than 40 lines", crlf + "WWWW\r\n" + Bottom + "\r\n" + Hollow + "\r\n", p});
  {
    std::vector<std::string> e = p;
    for (std::size_t y = 9; y < 39; ++y) e[y] = Hollow;
    const std::size_t row10 = 9 * 42;
    cases.push_back(
        {"Ctrl-Z at the start of row 10", crlf.substr(0, row10) + "\x1A" + crlf.substr(row10), e});
  }
  {
    std::vector<std::string> in = p;
    std::vector<std::string> e = p;
    in[4].pop_back();  // 39 characters
    in[5] += "W";      // 41 characters
    in[6][20] = '\n';  // a LF inside a line is an open block
    e[4] = e[5] = Hollow;
    e[6][20] = ' ';
    cases.push_back({"rows of 39 and 41 characters, a LF inside a row", Join(in, "\r\n"), e});
  }
  {
    std::vector<std::string> in = p;
    std::vector<std::string> e = p;
    in[0] = Bottom;   // exit column walled in the file
    in[39] = Hollow;  // bottom row open in the file
    in[10][0] = ' ';  // border columns open in the file
    in[10][39] = 'w';
    in[38] = std::string(40, 'W');  // start line walled in the file
    in[12] = std::string(40, 'w');  // lower-case w is open
    e[12] = Hollow;
    cases.push_back({"landmark repairs, lower-case w", Join(in, "\r\n"), e});
  }
  {
    std::vector<std::string> e = p;
    e[1][38] = 'W';
    cases.push_back({"a walled (39, 2) loads as it is", Join(e, "\r\n"), e});
  }

  for (const TCase& c : cases) {
    EXPECT_EQ(Rows(Load(c.bytes)), c.expected) << c.name;
    // Any split of the bytes into chunks reads the same, including CR | LF across two chunks.
    TMazeReader reader;
    for (char b : c.bytes) reader.Feed(std::string_view(&b, 1));
    EXPECT_EQ(Rows(reader.Finish()), c.expected) << c.name << " (fed byte by byte)";
  }
}

// Random files from the bytes that matter, read in random chunks, against the plain reading.
TEST(MazeReader, MatchesTheReferenceReadingOnRandomFiles) {
  std::mt19937 rng(5);
  const std::string alphabet = "WWWWWWWW    \r\r\n\nw\x1A";
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::uniform_int_distribution<std::size_t> length(0, 3000);
  std::uniform_int_distribution<std::size_t> chunk(1, 50);
  for (int i = 0; i < 2000; ++i) {
    std::string bytes(length(rng), ' ');
    for (char& c : bytes) c = alphabet[pick(rng)];
    if (i % 2) {
      // Mostly well-formed rows with a few faults, so that rows survive the repairs.
      bytes.clear();
      for (int row = 0; row < 42; ++row) {
        std::string line(39 + chunk(rng) % 3, ' ');
        for (char& c : line) c = alphabet[pick(rng) % 12];
        bytes += line + (chunk(rng) % 7 ? "\r\n" : "\r");
      }
    }
    TMazeReader reader;
    for (std::size_t at = 0; at < bytes.size();) {
      const std::size_t n = chunk(rng);
      if (!reader.Feed(std::string_view(bytes).substr(at, n))) break;
      at += n;
    }
    ASSERT_EQ(Rows(reader.Finish()), Rows(test::ReferenceLoad(bytes))) << "file " << i;
  }
}

TEST_F(MazeFileTest, AVeryLongFirstLineIsSkippedAndTheRowsAfterItRead) {
  const std::vector<std::string> p = Patterned();
  const std::string path = PathOf("long.MAZ");
  {
    // A sparse file: 64 MiB of NUL bytes in the first line, then rows 2 to 40.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 64 << 20), 0);
    ASSERT_EQ(::lseek(fd, 0, SEEK_END), 64 << 20);
    const std::string rest = "\r\n" + Join({p.begin() + 1, p.end()}, "\r\n");
    ASSERT_EQ(::write(fd, rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
    ::close(fd);
  }
  EXPECT_EQ(Rows(ReadMazeFile(path)), p);
}

TEST_F(MazeFileTest, SaveWritesTheFormatAndReloadsByteExact) {
  TMaze maze;
  TRandom random;
  GenerateMaze(maze, random, 19, 8);
  const std::string path = PathOf("round.MAZ");
  SaveMaze(maze, path);
  const std::string bytes = Read(path);
  EXPECT_EQ(bytes.size(), MazeFileBytes);
  EXPECT_EQ(MazeFileBytes, 1680u);
  EXPECT_EQ(bytes, FormatMaze(maze.Grid()));
  EXPECT_EQ(bytes.substr(0, 42), Top + "\r\n");

  TMaze reloaded;
  LoadMaze(reloaded, path);
  EXPECT_EQ(reloaded.Grid(), maze.Grid());
  EXPECT_EQ(std::pair(reloaded.ExitX(), reloaded.ExitY()), std::pair(39, 1));
  SaveMaze(reloaded, PathOf("again.MAZ"));
  EXPECT_EQ(Read(PathOf("again.MAZ")), bytes);
  // No temporaries left.
  EXPECT_EQ(Entries(), (std::vector<std::string>{"again.MAZ", "round.MAZ"}));
}

TEST_F(MazeFileTest, SaveKeepsAnExistingFilesPermissionsAndWritesThroughASymlink) {
  TMaze maze;
  maze.Replace(GridFromRows(Patterned()));
  const std::string target = Write("target.MAZ", "old");
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  fs::create_symlink(target, PathOf("link.MAZ"));
  SaveMaze(maze, PathOf("link.MAZ"));
  EXPECT_TRUE(fs::is_symlink(PathOf("link.MAZ")));
  EXPECT_EQ(Read(target), FormatMaze(maze.Grid()));
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A write that fails part-way (here the file size limit, which binds even root) must leave the old
// file exactly as it was and no temporary behind.
TEST_F(MazeFileTest, AFailingSaveLeavesTheOldFileIntact) {
  const std::string path = Write("keep.MAZ", "the old maze");
  TMaze maze;
  maze.Replace(GridFromRows(Patterned()));

  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 100;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string message;
  try {
    SaveMaze(maze, path);
  } catch (const TFileError& e) {
    message = e.what();
  }
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, oldHandler);

  EXPECT_NE(message.find(path), std::string::npos) << message;
  EXPECT_NE(message.find("File too large"), std::string::npos) << message;
  EXPECT_EQ(Read(path), "the old maze");
  EXPECT_EQ(Entries(), std::vector<std::string>{"keep.MAZ"});
}

TEST_F(MazeFileTest, ErrorsNameTheFileAndTheReasonAndAFailedLoadChangesNothing) {
  TMaze maze;
  TRandom random;
  GenerateMaze(maze, random, 19, 3);
  const TWallGrid before = maze.Grid();
  const std::pair<std::string, const char*> loads[] = {
      {PathOf("missing.MAZ"), "No such file or directory"},
      {dir_.string(), "Is a directory"},
  };
  for (const auto& [path, reason] : loads) {
    try {
      LoadMaze(maze, path);
      ADD_FAILURE() << "loading " << path << " succeeded";
    } catch (const TFileError& e) {
      EXPECT_NE(std::string(e.what()).find('"' + path + '"'), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << e.what();
    }
    EXPECT_EQ(maze.Grid(), before);
  }
  const std::string nowhere = PathOf("no/such/folder.MAZ");
  try {
    SaveMaze(maze, nowhere);
    ADD_FAILURE() << "saving succeeded";
  } catch (const TFileError& e) {
    EXPECT_NE(std::string(e.what()).find(nowhere), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("No such file or directory"), std::string::npos);
  }
}

// A FIFO would keep the reader waiting for a writer and a device would feed it forever: both are
// refused at once, before the maze is touched.
TEST_F(MazeFileTest, SpecialFilesAreRefusedAtOnceAndLeaveTheMazeAlone) {
  ASSERT_EQ(::mkfifo(PathOf("pipe.MAZ").c_str(), 0644), 0);
  fs::create_symlink("pipe.MAZ", PathOf("to-pipe.MAZ"));
  fs::create_symlink("/dev/zero", PathOf("zero.MAZ"));
  const std::pair<std::string, const char*> cases[] = {
      {PathOf("pipe.MAZ"), "a FIFO"},
      {PathOf("to-pipe.MAZ"), "a FIFO"},
      {PathOf("zero.MAZ"), "a character device"},
      {"/dev/null", "a character device"},
  };
  for (const auto& [path, kind] : cases) {
    const std::optional<std::string> outcome = InChild([&path] {
      TMaze maze;
      TRandom random;
      GenerateMaze(maze, random, 19, 4);
      const TWallGrid before = maze.Grid();
      try {
        LoadMaze(maze, path);
      } catch (const TFileError& e) {
        return e.what() + std::string(maze.Grid() == before ? "" : " (and the maze changed)");
      }
      return std::string("loaded");
    });
    EXPECT_EQ(outcome,
              "Cannot open maze file \"" + path + "\": it is not a regular file but " + kind);
  }
}

TEST_F(MazeFileTest, SaveReplacesOnlyARegularFile) {
  TMaze maze;
  maze.Replace(GridFromRows(Patterned()));
  ASSERT_EQ(::mkfifo(PathOf("pipe.MAZ").c_str(), 0644), 0);
  fs::create_symlink("pipe.MAZ", PathOf("to-pipe.MAZ"));
  fs::create_directory(PathOf("folder.MAZ"));
  fs::create_symlink("loop-b.MAZ", PathOf("loop-a.MAZ"));
  fs::create_symlink("loop-a.MAZ", PathOf("loop-b.MAZ"));
  const std::vector<std::string> before = Entries();
  const std::pair<const char*, const char*> cases[] = {
      {"pipe.MAZ", "it is not a regular file but a FIFO"},
      {"to-pipe.MAZ", "it is not a regular file but a FIFO"},
      {"folder.MAZ", "Is a directory"},
      {"loop-a.MAZ", "Too many levels of symbolic links"},
  };
  for (const auto& [name, reason] : cases) {
    const std::string path = PathOf(name);
    try {
      SaveMaze(maze, path);
      ADD_FAILURE() << "saving " << name << " succeeded";
    } catch (const TFileError& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot write maze file \"" + path + "\": " + reason);
    }
  }
  EXPECT_TRUE(S_ISFIFO(Status(PathOf("pipe.MAZ")).st_mode));
  EXPECT_TRUE(fs::is_symlink(PathOf("to-pipe.MAZ")));
  EXPECT_EQ(Entries(), before);
}

// The links stay and the file at the end of the chain is created, with a new file's permissions.
// A relative link is relative to its own folder, not to the working directory or the first link's.
TEST_F(MazeFileTest, SaveThroughADanglingSymlinkCreatesTheFileItPointsTo) {
  TMaze maze;
  maze.Replace(GridFromRows(Patterned()));
  fs::create_directory(dir_ / "sub");
  const std::string absoluteTarget = PathOf("absolute-target.MAZ");
  const struct {
    std::vector<std::pair<std::string, std::string>> links;  // name, what it points to
    std::string target;
  } cases[] = {
      {{{"absolute.MAZ", absoluteTarget}}, absoluteTarget},
      {{{"relative.MAZ", "sub/relative-target.MAZ"}}, PathOf("sub/relative-target.MAZ")},
      {{{"chain.MAZ", "sub/hop.MAZ"}, {"sub/hop.MAZ", "../chain-target.MAZ"}},
       PathOf("chain-target.MAZ")},
  };
  const mode_t mask = ::umask(022);
  for (const auto& c : cases) {
    for (const auto& [name, to] : c.links) fs::create_symlink(to, PathOf(name));
    SaveMaze(maze, PathOf(c.links.front().first));
    for (const auto& [name, to] : c.links) EXPECT_EQ(fs::read_symlink(PathOf(name)), to) << name;
    EXPECT_EQ(Read(c.target), FormatMaze(maze.Grid())) << c.target;
    EXPECT_EQ(Status(c.target).st_mode, S_IFREG | 0644u) << c.target;
  }
  ::umask(mask);
  EXPECT_EQ(Entries(),
            (std::vector<std::string>{"absolute-target.MAZ", "absolute.MAZ", "chain-target.MAZ",
                                      "chain.MAZ", "relative.MAZ", "sub"}));
}

TEST_F(MazeFileTest, ANameOfTheLongestLengthSavesAndLoadsBack) {
  TMaze maze;
  TRandom random;
  GenerateMaze(maze, random, 19, 6);
  const std::string name = std::string(NAME_MAX - 4, 'n') + ".MAZ";
  SaveMaze(maze, PathOf(name));
  EXPECT_EQ(ReadMazeFile(PathOf(name)), maze.Grid());
  SaveMaze(maze, PathOf(name));  // and replaces itself
  EXPECT_EQ(Entries(), std::vector<std::string>{name});
}

// Root keeps the owner and group of a file it saves over, instead of taking it over.
TEST_F(MazeFileTest, SaveKeepsTheOwnerAndGroupOfAnotherUsersFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  const std::string path = Write("theirs.MAZ", "old");
  ASSERT_EQ(::chown(path.c_str(), 65534, 4242), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  TMaze maze;
  maze.Replace(GridFromRows(Patterned()));
  SaveMaze(maze, path);
  const struct stat status = Status(path);
  EXPECT_EQ(std::pair(status.st_uid, status.st_gid), std::pair(65534u, 4242u));
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_EQ(Read(path), FormatMaze(maze.Grid()));
}

// Renaming over a file needs only the folder's permission, so an unprivileged saver is the one who
// can tell: in a folder anyone may write, user nobody (in group 4242) saves over a file of its own
// in that group, over root's file in that group, over root's file that anyone may write, and over
// its own file made read-only.
TEST_F(MazeFileTest, AnUnprivilegedSaverIsRefusedAReadOnlyFileAndKeepsWhatItMay) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to become user nobody";
  constexpr uid_t Nobody = 65534;
  constexpr gid_t Group = 4242;
  ASSERT_EQ(::chmod(dir_.c_str(), 0777), 0);
  const struct {
    const char* name;
    uid_t uid;
    gid_t gid;
    mode_t mode;
  } files[] = {
      {"mine.MAZ", Nobody, Group, 0664},
      {"group.MAZ", 0, Group, 0664},
      {"roots.MAZ", 0, 0, 0666},
      {"read-only.MAZ", Nobody, Nobody, 0444},
  };
  for (const auto& f : files) {
    const std::string path = Write(f.name, "old");
    ASSERT_EQ(::chown(path.c_str(), f.uid, f.gid), 0);
    ASSERT_EQ(::chmod(path.c_str(), f.mode), 0);
  }
  const ino_t readOnlyInode = Status(PathOf("read-only.MAZ")).st_ino;
  TMaze maze;
  maze.Replace(GridFromRows(Patterned()));

  const std::optional<std::string> outcome = InChild([&] {
    if (::setgroups(1, &Group) != 0 || ::setgid(Nobody) != 0 || ::setuid(Nobody) != 0)
      return SystemError("skip: cannot become nobody");
    std::string lines;
    for (const auto& f : files) {
      try {
        SaveMaze(maze, PathOf(f.name));
        lines += std::string(f.name) + " saved\n";
      } catch (const TFileError& e) {
        lines += e.what() + std::string("\n");
      }
    }
    return lines;
  });
  ASSERT_TRUE(outcome);
  if (outcome->starts_with("skip: ")) GTEST_SKIP() << *outcome;
  EXPECT_EQ(*outcome,
            "mine.MAZ saved\ngroup.MAZ saved\nroots.MAZ saved\nCannot write maze file \"" +
                PathOf("read-only.MAZ") + "\": Permission denied\n");

  const std::string saved = FormatMaze(maze.Grid());
  const struct stat mine = Status(PathOf("mine.MAZ"));
  EXPECT_EQ(Read(PathOf("mine.MAZ")), saved);
  EXPECT_EQ(std::pair(mine.st_uid, mine.st_gid), std::pair(Nobody, Group));
  EXPECT_EQ(mine.st_mode & 07777, 0664u);
  // Root's files cannot stay root's, but they keep a group the saver is in, and nothing stops the
  // save.
  const struct stat group = Status(PathOf("group.MAZ"));
  EXPECT_EQ(Read(PathOf("group.MAZ")), saved);
  EXPECT_EQ(std::pair(group.st_uid, group.st_gid), std::pair(Nobody, Group));
  const struct stat roots = Status(PathOf("roots.MAZ"));
  EXPECT_EQ(Read(PathOf("roots.MAZ")), saved);
  EXPECT_EQ(roots.st_mode & 07777, 0666u);
  const struct stat readOnly = Status(PathOf("read-only.MAZ"));
  EXPECT_EQ(Read(PathOf("read-only.MAZ")), "old");
  EXPECT_EQ(readOnly.st_ino, readOnlyInode);
  EXPECT_EQ(readOnly.st_mode & 07777, 0444u);
  EXPECT_EQ(Entries(),
            (std::vector<std::string>{"group.MAZ", "mine.MAZ", "read-only.MAZ", "roots.MAZ"}));
}

}  // namespace
}  // namespace skitterun
