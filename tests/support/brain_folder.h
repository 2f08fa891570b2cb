#pragma once

// A scratch folder of brain files for binding tests, removed when the test ends.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "plugin/brain_library.h"

namespace skitterun::test {

inline const std::filesystem::path TestBrainDir = TEST_BRAIN_DIR;
inline const std::filesystem::path SampleBrainDir = SAMPLE_BRAIN_DIR;

// A sample brain's library, by file name without extension: "Mapper".
inline std::filesystem::path SampleBrain(const std::string& name) {
  return SampleBrainDir / (name + ".so");
}
inline std::filesystem::path TestBrain(const std::string& name) {
  return TestBrainDir / (name + ".so");
}

// The first line of a test brain's source holding `text`, counted from 1; 0 if none.
inline int SourceLine(const std::string& file, const std::string& text) {
  std::ifstream source(std::filesystem::path(TEST_BRAIN_SOURCE_DIR) / file);
  int number = 0;
  for (std::string line; std::getline(source, line);) {
    ++number;
    if (line.find(text) != std::string::npos) return number;
  }
  return 0;
}

// How a crash of CrashSiteDebug or CrashSitePlain, loaded as `file`, is placed after the signal's
// name: the whole place, or its start up to the offset without debug information.
inline std::string CrashSitePlace(const std::string& brain, const std::string& file) {
  return brain == "CrashSiteDebug"
             ? " at crash_site.c:" + std::to_string(SourceLine("crash_site.c", "the crash site")) +
                   " in Step()"
             : " at " + file + "+0x";
}

class TBrainFolder {
 public:
  TBrainFolder() {
    std::string pattern = ::testing::TempDir() + "skitterun-brains-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TBrainFolder() { std::filesystem::remove_all(path_); }
  TBrainFolder(const TBrainFolder&) = delete;
  TBrainFolder& operator=(const TBrainFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  void Copy(const std::filesystem::path& from, const std::string& name) const {
    std::filesystem::copy_file(from, path_ / name,
                               std::filesystem::copy_options::overwrite_existing);
  }
  // Every slot file a copy of `brain`.
  void FillSlots(const std::filesystem::path& brain) const {
    for (int slot = 1; slot <= SlotCount; ++slot) Copy(brain, BrainFileName(slot));
  }
  void Write(const std::string& name, const std::string& text) const {
    std::ofstream(path_ / name, std::ios::binary) << text;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace skitterun::test
