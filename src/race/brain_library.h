#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "brain.h"
#include "maze/consts.h"

namespace skitterun {

// Slot 1..6 in race order; each slot's brain is the library file named after it.
inline constexpr std::array<std::string_view, SlotCount> SlotNames{"Black", "Maroon", "Red",
                                                                   "Green", "Blue",   "Fuchsia"};
inline constexpr std::string_view BrainFileSuffix = ".so";

// "Black" for slot 1; a slot outside 1..6 raises TRangeError.
std::string_view SlotName(int slot);
// "Black.so" for slot 1.
std::string BrainFileName(int slot);

// A brain library could not be bound. The text says which file or entry point is missing, where the
// program looked and how to fix it; the program shows it and does not start.
class TBrainBindError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A brain in a shared library. Every object is its own instance of the library with its own state:
// a file that is already loaded in this process (a hard or symbolic link to another slot's file,
// which the dynamic loader would hand out again) is loaded from a private in-memory copy instead.
// A C++ exception escaping a brain call arrives as TBrainError naming the slot.
class TLibraryBrain final : public TBrain {
 public:
  // Raises TBrainBindError when the file cannot be loaded or lacks an entry point.
  TLibraryBrain(int slot, const std::filesystem::path& file);
  ~TLibraryBrain() override;
  TLibraryBrain(const TLibraryBrain&) = delete;
  TLibraryBrain& operator=(const TLibraryBrain&) = delete;

  std::string Reset() override;
  std::uint8_t YouAreFacingAWall() override;
  std::uint8_t YouAreNotFacingAWall() override;

  const std::filesystem::path& File() const { return file_; }
  bool IsPrivateCopy() const { return copy_.fd >= 0; }

 private:
  using TResetEntry = void (*)(unsigned char*);
  using TAnswerEntry = unsigned char (*)();

  struct TOwnedFd {
    int fd = -1;
    TOwnedFd() = default;
    TOwnedFd(TOwnedFd&& other) noexcept;
    TOwnedFd& operator=(TOwnedFd&& other) noexcept;
    ~TOwnedFd();
  };
  struct TCloseLibrary {
    void operator()(void* handle) const;
  };

  std::string Slot() const;
  void LoadPrivateCopy();
  void* Symbol(const char* entry) const;
  template <typename TCall>
  auto Guarded(const char* entry, TCall call) -> decltype(call());

  int slot_;
  std::filesystem::path file_;
  // Declared before the handle so that the library is closed before its copy.
  TOwnedFd copy_;
  std::unique_ptr<void, TCloseLibrary> handle_;
  TResetEntry reset_ = nullptr;
  TAnswerEntry facingAWall_ = nullptr;
  TAnswerEntry notFacingAWall_ = nullptr;
};

using TBrainLineup = std::array<std::unique_ptr<TBrain>, SlotCount>;

// The lineup as the race takes it (TBrains); the lineup keeps owning the brains.
inline std::array<TBrain*, SlotCount> BrainPointers(const TBrainLineup& lineup) {
  std::array<TBrain*, SlotCount> pointers{};
  for (std::size_t i = 0; i < pointers.size(); ++i) pointers[i] = lineup[i].get();
  return pointers;
}

// Where the program looks for brains, in order: its own directory (from /proc/self/exe), then the
// brains folder of its installed copy, <prefix>/lib/skitterun/brains beside <prefix>/bin. Never the
// working directory or a path from the environment: a brain is code that runs, and only files the
// user put in those folders may run.
std::vector<std::filesystem::path> BrainFolders();

// The first folder holding slot's file, or an empty path.
std::filesystem::path FindBrainFile(int slot, const std::vector<std::filesystem::path>& folders);

// Binds all six slots from `folders`, or raises one TBrainBindError listing every slot that failed.
TBrainLineup BindBrains(const std::vector<std::filesystem::path>& folders);
inline TBrainLineup BindBrains() {
  return BindBrains(BrainFolders());
}

}  // namespace skitterun
