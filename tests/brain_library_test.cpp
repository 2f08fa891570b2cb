#include "plugin/brain_library.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/errors.h"
#include "support/brain_folder.h"
#include "support/child.h"

namespace skitterun {
namespace {

using namespace test;

template <typename TError>
std::string MessageOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const TError& e) {
    return e.what();
  }
  ADD_FAILURE() << "no error raised";
  return {};
}

void ExpectContains(const std::string& text, const std::string& part) {
  EXPECT_NE(text.find(part), std::string::npos) << "missing \"" << part << "\" in:\n" << text;
}

std::vector<std::string> Names(TBrainLineup& lineup) {
  std::vector<std::string> names;
  for (auto& brain : lineup) names.push_back(brain->Reset());
  return names;
}

TEST(SlotTable, NamesSixSlotFilesAndRefusesOtherSlots) {
  EXPECT_EQ(BrainFileName(1), "Black.so");
  EXPECT_EQ(BrainFileName(4), "Green.so");
  EXPECT_EQ(BrainFileName(6), "Fuchsia.so");
  EXPECT_THROW(SlotName(0), TRangeError);
  EXPECT_THROW(SlotName(7), TRangeError);
  EXPECT_THROW(TLibraryBrain(7, TestBrain("Counter")), TRangeError);
}

TEST(BindBrains, BindsEachSlotFromTheFileNamedAfterIt) {
  const TBrainFolder folder;
  const char* brains[] = {"Jitterer", "CoinTosser", "LeftHand", "RightHand", "Mapper", "Surveyor"};
  for (int slot = 1; slot <= SlotCount; ++slot) {
    folder.Copy(SampleBrain(brains[slot - 1]), BrainFileName(slot));
  }
  TBrainLineup lineup = BindBrains({folder.Path()});
  EXPECT_EQ(Names(lineup), (std::vector<std::string>{"Jitterer", "Coin Tosser", "Left Hand",
                                                     "Right Hand", "Mapper", "Surveyor"}));
}

TEST(BindBrains, TakesEachSlotFromTheFirstFolderThatHoldsIt) {
  const TBrainFolder program, installed;
  program.Copy(SampleBrain("Jitterer"), "Black.so");
  installed.FillSlots(SampleBrain("Mapper"));

  TBrainLineup lineup = BindBrains({program.Path(), installed.Path()});
  EXPECT_EQ(Names(lineup), (std::vector<std::string>{"Jitterer", "Mapper", "Mapper", "Mapper",
                                                     "Mapper", "Mapper"}));
  lineup = BindBrains({installed.Path(), program.Path()});
  EXPECT_EQ(Names(lineup)[0], "Mapper");
}

// Slot k is asked k questions; each slot must then report its own count, whatever the slot files
// are: copies of one library, or links the loader would resolve to one loaded library.
TEST(BindBrains, EverySlotIsItsOwnInstanceAlsoForLinksToOneFile) {
  enum class TKind { Copy, HardLink, RelativeSymlink, AbsoluteSymlink };
  for (const TKind kind :
       {TKind::Copy, TKind::HardLink, TKind::RelativeSymlink, TKind::AbsoluteSymlink}) {
    SCOPED_TRACE(static_cast<int>(kind));
    const TBrainFolder folder;
    folder.Copy(TestBrain("Counter"), "Black.so");
    for (int slot = 2; slot <= SlotCount; ++slot) {
      const std::filesystem::path file = folder / BrainFileName(slot);
      switch (kind) {
        case TKind::Copy:
          folder.Copy(TestBrain("Counter"), BrainFileName(slot));
          break;
        case TKind::HardLink:
          std::filesystem::create_hard_link(folder / "Black.so", file);
          break;
        case TKind::RelativeSymlink:
          std::filesystem::create_symlink("Black.so", file);
          break;
        case TKind::AbsoluteSymlink:
          std::filesystem::create_symlink(folder / "Black.so", file);
          break;
      }
    }
    TBrainLineup lineup = BindBrains({folder.Path()});
    for (int slot = 1; slot <= SlotCount; ++slot) {
      for (int call = 0; call < slot; ++call) {
        TBrain& brain = *lineup[static_cast<std::size_t>(slot - 1)];
        EXPECT_EQ(call % 2 ? brain.YouAreFacingAWall() : brain.YouAreNotFacingAWall(),
                  call % 2 ? AnswerLeft : AnswerAdvance);
      }
    }
    for (int slot = 1; slot <= SlotCount; ++slot) {
      auto& brain = dynamic_cast<TLibraryBrain&>(*lineup[static_cast<std::size_t>(slot - 1)]);
      // The counter's Latin-1 name arrives as UTF-8.
      EXPECT_EQ(brain.Reset(), "Z\xC3\xA4hler " + std::to_string(slot)) << "slot " << slot;
      // A file that is not yet loaded is loaded itself, the others from a copy.
      EXPECT_EQ(brain.IsPrivateCopy(), slot > 1 && kind != TKind::Copy) << "slot " << slot;
    }
  }
}

TEST(TLibraryBrain, BindingALoadedFileAgainGivesAFreshInstance) {
  const TBrainFolder folder;
  folder.FillSlots(TestBrain("Counter"));
  TBrainLineup first = BindBrains({folder.Path()});
  first[0]->YouAreFacingAWall();
  TBrainLineup second = BindBrains({folder.Path()});
  EXPECT_EQ(second[0]->Reset(), "Z\xC3\xA4hler 0");
  EXPECT_EQ(first[0]->Reset(), "Z\xC3\xA4hler 1");
}

// dladdr names the slot file, also for a private copy (of a link, or asked for): a brain finds its
// files beside it whichever way it was loaded.
TEST(TLibraryBrain, DladdrNamesTheSlotFileAlsoForAPrivateCopy) {
  const TBrainFolder folder;
  folder.Copy(TestBrain("Locator"), "Red.so");
  std::filesystem::create_symlink("Red.so", folder / "Blue.so");
  TLibraryBrain red(3, folder / "Red.so");
  {
    TLibraryBrain blue(5, folder / "Blue.so");
    ASSERT_TRUE(blue.IsPrivateCopy());
    EXPECT_EQ(blue.Reset(), (folder / "Blue.so").string());
    TLibraryBrain copy(3, folder / "Red.so", TLibraryBrain::TLoad::PrivateCopy);
    ASSERT_TRUE(copy.IsPrivateCopy());
    EXPECT_EQ(copy.Reset(), (folder / "Red.so").string());
  }
  EXPECT_FALSE(red.IsPrivateCopy());
  EXPECT_EQ(red.Reset(), (folder / "Red.so").string());
  // Its name given back to the loader, a copy made later is a fresh one.
  TLibraryBrain again(5, folder / "Blue.so");
  EXPECT_TRUE(again.IsPrivateCopy());
  EXPECT_EQ(again.Reset(), (folder / "Blue.so").string());
}

// A library that can never be unloaded keeps the name of its private copy, /proc/<pid>/fd/<n>,
// after the copy's descriptor is closed; the next copy on that descriptor must not be mistaken for
// it.
TEST(TLibraryBrain, APrivateCopyIsNeverMistakenForAnEarlierCopy) {
  const TBrainFolder folder;
  folder.Copy(TestBrain("Sticky"), "Sticky.so");
  folder.Copy(TestBrain("Counter"), "Counter.so");
  std::filesystem::create_hard_link(folder / "Sticky.so", folder / "StickyLink.so");
  std::filesystem::create_hard_link(folder / "Counter.so", folder / "CounterLink.so");

  const TLibraryBrain sticky(1, folder / "Sticky.so");
  {
    TLibraryBrain stickyCopy(2, folder / "StickyLink.so");
    ASSERT_TRUE(stickyCopy.IsPrivateCopy());
    stickyCopy.YouAreFacingAWall();
  }
  const TLibraryBrain counter(3, folder / "Counter.so");
  TLibraryBrain counterCopy(4, folder / "CounterLink.so");
  ASSERT_TRUE(counterCopy.IsPrivateCopy());
  EXPECT_EQ(counterCopy.Reset(), "Z\xC3\xA4hler 0");
}

// Slot 4's file is broken in each way; the other five are fine.
TEST(BindBrains, ABrokenSlotStopsTheStartNamingTheFileWhereItLookedAndTheFix) {
  const struct {
    const char* what;
    std::function<void(const TBrainFolder&)> breakGreen;
    std::vector<std::string> parts;
  } cases[] = {
      {"missing",
       [](const TBrainFolder& f) { std::filesystem::remove(f / "Green.so"); },
       {"Slot 4 (Green): Green.so was not found."}},
      {"an entry point missing",
       [](const TBrainFolder& f) { f.Copy(TestBrain("NoWallAnswer"), "Green.so"); },
       {"Slot 4 (Green): ", "Green.so does not export the entry point \"YouAreFacingAWall\""}},
      {"not a library",
       [](const TBrainFolder& f) { f.Write("Green.so", "not a brain\n"); },
       {"Slot 4 (Green): ", "Green.so could not be loaded: "}},
      {"a broken link",
       [](const TBrainFolder& f) {
         std::filesystem::remove(f / "Green.so");
         std::filesystem::create_symlink("Gone.so", f / "Green.so");
       },
       {"Slot 4 (Green): ", "Green.so could not be loaded: ", "No such file"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const TBrainFolder folder;
    folder.FillSlots(TestBrain("Counter"));
    c.breakGreen(folder);
    const std::filesystem::path second = "/nonexistent/skitterun/brains";
    const std::string message = MessageOf<TBrainBindError>([&] {
      BindBrains({folder.Path(), second});
    });
    for (const std::string& part : c.parts) ExpectContains(message, part);
    ExpectContains(message, "1 of the 6 brain libraries could not be bound");
    ExpectContains(message, "  " + folder.Path().string() + "\n  " + second.string() + "\n");
    ExpectContains(message, "cp " + (folder / "Black.so").string() + " " +
                                (folder / "Green.so").string() + "\n");
    EXPECT_EQ(message.find("Slot 1"), std::string::npos) << message;
  }
}

// The loader would wait on a FIFO for a writer that never comes: such a slot file is refused
// before the loader sees it, whether it is the slot file itself or what a link points to.
TEST(BindBrains, ASlotFileThatIsNotARegularFileIsRefusedWithoutWaiting) {
  const struct {
    const char* what;
    std::function<void(const TBrainFolder&)> makeRed;
    const char* kind;
  } cases[] = {
      {"a FIFO", [](const TBrainFolder& f) { ASSERT_EQ(mkfifo((f / "Red.so").c_str(), 0755), 0); },
       "a FIFO"},
      {"a link to a FIFO",
       [](const TBrainFolder& f) {
         ASSERT_EQ(mkfifo((f / "pipe").c_str(), 0755), 0);
         std::filesystem::create_symlink("pipe", f / "Red.so");
       },
       "a FIFO"},
      {"a link to /dev/zero",
       [](const TBrainFolder& f) { std::filesystem::create_symlink("/dev/zero", f / "Red.so"); },
       "a character device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const TBrainFolder folder;
    folder.FillSlots(TestBrain("Counter"));
    std::filesystem::remove(folder / "Red.so");
    c.makeRed(folder);
    const std::optional<std::string> message = test::InChild([&] {
      try {
        BindBrains({folder.Path()});
      } catch (const TBrainBindError& e) {
        return std::string(e.what());
      }
      return std::string("bound");
    });
    ASSERT_TRUE(message);
    ExpectContains(*message, "1 of the 6 brain libraries could not be bound");
    ExpectContains(*message, "\n  Slot 3 (Red): " + (folder / "Red.so").string() +
                                 " is not a regular file but " + c.kind + ".\n");
  }
}

TEST(BindBrains, ListsEverySlotThatFailed) {
  const TBrainFolder empty;
  const std::string message = MessageOf<TBrainBindError>([&] { BindBrains({empty.Path()}); });
  ExpectContains(message, "6 of the 6");
  for (int slot = 1; slot <= SlotCount; ++slot) {
    ExpectContains(message, BrainFileName(slot) + " was not found.");
  }
  ExpectContains(message, "copy a brain library to each of those names");
  ExpectContains(message, "cp YourBrain.so " + (empty / "Black.so").string());
}

// An installed copy keeps its brains in <prefix>/lib/skitterun/brains, not beside the program in
// bin/: the fix copies there, beside the brains that did bind or into the folder as it is.
TEST(BindBrains, TheFixForAnInstalledCopyCopiesIntoItsBrainsFolder) {
  const TBrainFolder prefix;
  const std::filesystem::path bin = prefix / "bin";
  const std::filesystem::path brains = prefix / "lib/skitterun/brains";
  std::filesystem::create_directories(bin);
  std::filesystem::create_directories(brains);
  const std::string none = MessageOf<TBrainBindError>([&] { BindBrains({bin, brains}); });
  ExpectContains(none, "\n  cp YourBrain.so " + (brains / "Black.so").string() + "\n");

  for (int slot = 1; slot <= SlotCount; ++slot) {
    if (slot != 4) std::filesystem::copy_file(TestBrain("Counter"), brains / BrainFileName(slot));
  }
  const std::string one = MessageOf<TBrainBindError>([&] { BindBrains({bin, brains}); });
  ExpectContains(one, "\n  cp " + (brains / "Black.so").string() + " " +
                          (brains / "Green.so").string() + "\n");

  // A file in bin/ shadows the brains folder: the fix replaces that one.
  std::ofstream(bin / "Green.so") << "not a brain\n";
  const std::string shadowed = MessageOf<TBrainBindError>([&] { BindBrains({bin, brains}); });
  ExpectContains(shadowed, "\n  cp " + (brains / "Black.so").string() + " " +
                               (bin / "Green.so").string() + "\n");
}

// A brain is code that runs: the default lookup takes only the user's own brains folder, the
// program's directory and the installed brains folder, never the working directory or a library
// path from the environment.
TEST(BindBrains, ByDefaultIgnoresTheWorkingDirectoryAndTheEnvironment) {
  const std::vector<std::filesystem::path> folders = BrainFolders();
  const std::filesystem::path program = std::filesystem::canonical("/proc/self/exe").parent_path();
  const std::filesystem::path user = std::filesystem::path(getenv("XDG_DATA_HOME")) / "skitterun";
  EXPECT_EQ(folders,
            (std::vector<std::filesystem::path>{
                user / "brains", program, program.parent_path() / "lib" / "skitterun" / "brains"}));
  if (!FindBrainFile(1, folders).empty()) GTEST_SKIP() << "brains are installed on this machine";

  const TBrainFolder bait;
  bait.FillSlots(TestBrain("Counter"));
  const std::filesystem::path home = std::filesystem::current_path();
  const char* libraryPath = getenv("LD_LIBRARY_PATH");
  const std::string savedPath = libraryPath ? libraryPath : "";
  std::filesystem::current_path(bait.Path());
  setenv("LD_LIBRARY_PATH", bait.Path().c_str(), 1);
  const std::string message = MessageOf<TBrainBindError>([] { BindBrains(); });
  std::filesystem::current_path(home);
  if (libraryPath) {
    setenv("LD_LIBRARY_PATH", savedPath.c_str(), 1);
  } else {
    unsetenv("LD_LIBRARY_PATH");
  }
  ExpectContains(message, "6 of the 6");
  EXPECT_EQ(message.find(bait.Path().string()), std::string::npos) << message;
}

TEST(TLibraryBrain, AnExceptionFromABrainArrivesAsAHostErrorAndTheBrainCarriesOn) {
  const TBrainFolder folder;
  folder.Copy(TestBrain("Thrower"), "Red.so");
  TLibraryBrain brain(3, folder / "Red.so");
  EXPECT_EQ(brain.Reset(), "Thrower");

  const std::string wall = MessageOf<TBrainError>([&] { brain.YouAreFacingAWall(); });
  ExpectContains(wall, "slot 3 (Red, Red.so)");
  ExpectContains(wall, "YouAreFacingAWall");
  ExpectContains(wall, "walls are not my thing");

  const std::string open = MessageOf<TBrainError>([&] { brain.YouAreNotFacingAWall(); });
  ExpectContains(open, "slot 3 (Red, Red.so)");
  ExpectContains(open, "YouAreNotFacingAWall");
  ExpectContains(open, "not a std::exception");

  EXPECT_EQ(brain.YouAreNotFacingAWall(), AnswerAdvance);
}

}  // namespace
}  // namespace skitterun
