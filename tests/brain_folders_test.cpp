#include "plugin/brain_folders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "plugin/brain_library.h"
#include "support/brain_folder.h"

namespace skitterun {
namespace {

using namespace test;
using TPaths = std::vector<std::filesystem::path>;

// A program's place in a scratch tree, and the folders the lookup may take there.
class BrainFolders : public ::testing::Test {
 protected:
  std::filesystem::path Folder(const std::string& name) const {
    const std::filesystem::path folder = root_ / name;
    std::filesystem::create_directories(folder);
    return folder;
  }
  const TBrainFolder root_;
};

TEST_F(BrainFolders, UserFolderThenBesideThenInstalled) {
  const std::filesystem::path tools = Folder("tools"), bin = Folder("prefix/bin");
  const std::filesystem::path installed = Folder("prefix/lib/skitterun/brains");
  const std::filesystem::path data = root_ / "data", home = root_ / "home";
  const struct {
    const char* what;
    TBrainPlaces places;
    TPaths folders;
  } cases[] = {
      {"the XDG data home",
       {.chosen = {}, .program = tools / "skitterun", .dataHome = data, .home = home},
       {data / "skitterun/brains", tools, root_ / "lib/skitterun/brains"}},
      {"--brains first",
       {.chosen = root_ / "mine", .program = tools / "skitterun", .dataHome = data, .home = home},
       {root_ / "mine", data / "skitterun/brains", tools, root_ / "lib/skitterun/brains"}},
      {"no data home: ~/.local/share",
       {.chosen = {}, .program = tools / "skitterun", .dataHome = "", .home = home},
       {home / ".local/share/skitterun/brains", tools, root_ / "lib/skitterun/brains"}},
      // A relative one would name a folder under the working directory.
      {"a relative data home is ignored",
       {.chosen = {}, .program = tools / "skitterun", .dataHome = "data", .home = home},
       {home / ".local/share/skitterun/brains", tools, root_ / "lib/skitterun/brains"}},
      {"no user folder without an absolute home",
       {.chosen = {}, .program = tools / "skitterun", .dataHome = "data", .home = "home"},
       {tools, root_ / "lib/skitterun/brains"}},
      // bin/ of an installed copy holds programs: /usr/bin is never looked in.
      {"an installed copy: not its bin/",
       {.chosen = {}, .program = bin / "skitterun", .dataHome = data, .home = home},
       {data / "skitterun/brains", installed}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(skitterun::BrainFolders(c.places), c.folders);
  }
  // A bin/ without a brains folder beside it is a build tree's, whose slot files are in it.
  std::filesystem::remove_all(root_ / "prefix/lib");
  EXPECT_EQ(skitterun::BrainFolders(
                {.chosen = {}, .program = bin / "skitterun", .dataHome = data, .home = {}}),
            (TPaths{data / "skitterun/brains", bin, installed}));
}

// Each slot file comes from the first folder that has it: one slot from each place, two from
// none, whose lookup ends at the installed folder's.
TEST_F(BrainFolders, EachSlotFileComesFromTheFirstFolderThatHasIt) {
  const std::filesystem::path chosen = Folder("mine"), user = Folder("data/skitterun/brains");
  const std::filesystem::path tools = Folder("tools"), installed = Folder("lib/skitterun/brains");
  const TPaths folders = skitterun::BrainFolders(
      {.chosen = chosen, .program = tools / "skitterun", .dataHome = root_ / "data", .home = {}});
  ASSERT_EQ(folders, (TPaths{chosen, user, tools, installed}));
  const struct {
    int slot;
    TPaths holders;  // the folders that have the slot's file
    std::filesystem::path found;
  } cases[] = {
      {1, {chosen, user, tools, installed}, chosen},
      {2, {user, tools, installed}, user},
      {3, {tools, installed}, tools},
      {4, {installed}, installed},
      {5, {}, {}},
  };
  for (const auto& c : cases) {
    for (const std::filesystem::path& holder : c.holders)
      std::ofstream(holder / BrainFileName(c.slot)) << "a brain\n";
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.slot);
    EXPECT_EQ(FindBrainFile(c.slot, folders),
              c.found.empty() ? c.found : c.found / BrainFileName(c.slot));
  }
}

// The fix a failed start suggests copies into the user's own folder, which needs no root and comes
// before the installed brains, unless the unusable file is in --brains or in that folder itself.
TEST_F(BrainFolders, TheFixCopiesIntoTheUsersOwnFolder) {
  const std::filesystem::path chosen = Folder("mine"), installed = Folder("lib/skitterun/brains");
  const std::filesystem::path user = UserBrainFolder(ThisProgramsPlaces());
  ASSERT_FALSE(user.empty());
  for (int slot = 1; slot <= SlotCount; ++slot)
    std::filesystem::copy_file(TestBrain("Counter"), installed / BrainFileName(slot));
  std::ofstream(installed / "Red.so") << "not a brain\n";
  const auto fix = [&](const TPaths& folders) {
    try {
      BindBrains(folders);
    } catch (const TBrainBindError& e) {
      const std::string text = e.what();
      return text.substr(text.find("for example:\n"));
    }
    return std::string("bound");
  };
  const std::string example = (installed / "Black.so").string();
  std::error_code error;
  const bool made = std::filesystem::is_directory(user, error);
  EXPECT_EQ(fix({chosen, user, installed}),
            "for example:\n" + (made ? "" : "  mkdir -p " + user.string() + "\n") + "  cp " +
                example + " " + (user / "Red.so").string() + "\n");
  std::ofstream(chosen / "Red.so") << "not a brain either\n";
  EXPECT_EQ(fix({chosen, user, installed}),
            "for example:\n  cp " + example + " " + (chosen / "Red.so").string() + "\n");

  // Each slot file, where it was found.
  try {
    BindBrains({chosen, user, installed});
    ADD_FAILURE() << "bound";
  } catch (const TBrainBindError& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find("Where each slot file was found:\n  Black.so: " + example +
                        "\n  Maroon.so: " + (installed / "Maroon.so").string() +
                        "\n  Red.so: " + (chosen / "Red.so").string() + "\n"),
              std::string::npos)
        << text;
  }
}

}  // namespace
}  // namespace skitterun
