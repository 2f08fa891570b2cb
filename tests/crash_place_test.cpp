#include "plugin/crash_place.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/brain_folder.h"

namespace skitterun {
namespace {

using namespace test;

TEST(CrashPlace, SaysTheLineWithDebugInformationAndTheLibraryAndOffsetWithout) {
  const struct {
    TCrashFrame frame;
    std::string text;
    std::string withLibrary;
  } cases[] = {
      {{"/b/Red.so", 0x1234, "Step()", "/src/my_brain.cpp", 91},
       "my_brain.cpp:91 in Step()",
       "my_brain.cpp:91 in Step() (Red.so+0x1234)"},
      {{"/b/Red.so", 0x1234, "Step()", "", 0},
       "Red.so+0x1234 in Step()",
       "Red.so+0x1234 in Step()"},
      {{"/b/Red.so", 0x1234, "", "", 0}, "Red.so+0x1234", "Red.so+0x1234"},
      {{"", 0xdead, "", "", 0}, "0xdead", "0xdead"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FrameText(c.frame), c.text);
    EXPECT_EQ(FrameWithLibrary(c.frame), c.withLibrary);
  }
  // The brain's own frame, past those of the library it called; the first without one of its own.
  const std::vector<TCrashFrame> frames{{"/lib/libc.so.6", 0x10, "raise()", "raise.c", 26},
                                        {"/b/Red.so", 0x20, "Step()", "my_brain.c", 9}};
  EXPECT_EQ(CrashPlace(frames, {"/b/Red.so"}), " at my_brain.c:9 in Step()");
  EXPECT_EQ(CrashPlace(frames, {"/b/Blue.so"}), " at raise.c:26 in raise()");
  EXPECT_EQ(CrashPlace({}, {"/b/Red.so"}), "");
}

// The record comes from a brain's process: whatever it holds, it is read within its bounds and its
// paths opened only as regular files.
TEST(CrashPlace, ARecordIsAHintReadWithinItsBounds) {
  TCrashRecord record;
  EXPECT_TRUE(ResolveCrash(record).empty());  // never filled

  const TBrainFolder folder;
  const std::string fifo = (folder / "Red.so").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  record.filled = TCrashRecord::Filled;
  record.frameCount = 1000;
  std::memset(record.modules, 'x', sizeof record.modules);
  std::memcpy(record.modules[1], fifo.c_str(), fifo.size() + 1);
  for (std::size_t i = 0; i < TCrashRecord::MostFrames; ++i)
    record.frames[i] = {0x40 + i, static_cast<std::uint8_t>(i % 3 == 0 ? 200 : i % 3)};
  const std::vector<TCrashFrame> frames = ResolveCrash(record);
  ASSERT_EQ(frames.size(), TCrashRecord::MostFrames);
  EXPECT_TRUE(frames[0].module.empty());
  EXPECT_EQ(frames[0].offset, 0x40u);
  EXPECT_EQ(frames[1].module, fifo);  // the FIFO is named, never opened
  EXPECT_TRUE(frames[1].function.empty());
  EXPECT_EQ(frames[2].module.string().size(), TCrashRecord::NameSize);  // cut at its room

  // A real library's frames, noted by hand: its entry point, by its symbol, and its source line
  // where the library has debug information.
  for (const std::string name : {"CrashSitePlain", "CrashSiteDebug"}) {
    const std::string brain = TestBrain(name).string();
    void* library = dlopen(brain.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    link_map* map = nullptr;
    ASSERT_EQ(dlinfo(library, RTLD_DI_LINKMAP, &map), 0);
    const auto entry = reinterpret_cast<std::uintptr_t>(dlsym(library, "YouAreFacingAWall"));
    TCrashRecord made;
    made.filled = TCrashRecord::Filled;
    made.frameCount = 1;
    std::memcpy(made.modules[0], brain.c_str(), brain.size() + 1);
    made.frames[0] = {entry - map->l_addr, 0};
    const TCrashFrame frame = ResolveCrash(made).at(0);
    dlclose(library);
    EXPECT_EQ(frame.module, brain);
    EXPECT_EQ(frame.function, "YouAreFacingAWall()") << name;
    EXPECT_EQ(frame.file.empty(), name == "CrashSitePlain") << frame.file;
  }
}

}  // namespace
}  // namespace skitterun
