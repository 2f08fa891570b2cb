#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/posix.h"
#include "brain_canvas.h"
#include "brain_folders.h"
#include "maze/consts.h"
#include "race/brain.h"

namespace skitterun {

// Slot 1..6 in race order; each slot's brain is the library file named after it.
inline constexpr std::array<std::string_view, SlotCount> SlotNames{"Black", "Maroon", "Red",
                                                                   "Green", "Blue",   "Fuchsia"};
inline constexpr std::string_view BrainFileSuffix = ".so";

// "Black" for slot 1; a slot outside 1..6 raises TRangeError.
std::string_view SlotName(int slot);
// "Black.so" for slot 1.
std::string BrainFileName(int slot);
// "Slot 1 (Black): ", the start of every message about one slot.
std::string SlotLabel(int slot);

// A brain library could not be bound. The text says which file or entry point is missing, where the
// program looked and how to fix it; the program shows it and does not start.
class TBrainBindError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A brain in a shared library. Every object is its own instance of the library with its own state:
// a file that is already loaded in this process (a hard or symbolic link to another slot's file,
// which the dynamic loader would hand out again) is loaded from a private in-memory copy instead,
// and so is every file when asked. The copy is sealed, so nothing written to the file on disk
// reaches the running brain; dladdr still names the file, so a brain finds its files beside it.
// A C++ exception escaping a brain call arrives as TBrainError naming the slot.
class TLibraryBrain final : public TBrain {
 public:
  enum class TLoad : std::uint8_t { FromFile, PrivateCopy };
  // Raises TBrainBindError when the file is not a regular file (after following links), cannot be
  // loaded or lacks an entry point.
  TLibraryBrain(int slot, const std::filesystem::path& file, TLoad load = TLoad::FromFile);
  ~TLibraryBrain() override;
  TLibraryBrain(const TLibraryBrain&) = delete;
  TLibraryBrain& operator=(const TLibraryBrain&) = delete;

  std::string Reset() override;
  std::uint8_t YouAreFacingAWall() override;
  std::uint8_t YouAreNotFacingAWall() override;

  const std::filesystem::path& File() const { return file_; }
  bool IsPrivateCopy() const { return copy_.valid(); }
  // The brain's canvas, when it exports SkitterunUseCanvas (handed its table at binding, a version
  // this program does not know being a binding error). It records nothing until told to.
  bool UsesCanvas() const { return usesCanvas_; }
  TCanvasRecorder& Canvas() { return canvas_; }

  using TResetEntry = void (*)(unsigned char*);
  using TAnswerEntry = unsigned char (*)();
  // The entry points as the library exports them, for a race loop that catches what they throw
  // itself: one indirect call a decision instead of two.
  TResetEntry ResetEntry() const { return reset_; }
  TAnswerEntry FacingAWallEntry() const { return facingAWall_; }
  TAnswerEntry NotFacingAWallEntry() const { return notFacingAWall_; }

 private:
  struct TCloseLibrary {
    void operator()(void* handle) const;
  };

  std::string Slot() const;
  // From `in`, the file already checked to be a regular file.
  void LoadPrivateCopy(TFd in);
  void* Symbol(const char* entry) const;
  template <typename TCall>
  auto Guarded(const char* entry, TCall call) -> decltype(call());

  int slot_;
  std::filesystem::path file_;
  // Declared before the handle so that the library is closed before its copy and its canvas.
  TCanvasRecorder canvas_;
  bool usesCanvas_ = false;
  TFd copy_;
  // The copy's name as the loader gave it, and the one dladdr answers in its place until the
  // library is closed.
  char* loaderName_ = nullptr;
  std::string shownName_;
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

// The first folder holding slot's file, or an empty path.
std::filesystem::path FindBrainFile(int slot, const std::vector<std::filesystem::path>& folders);

// The text of a start-up that failed: each problem (a slot label and what went wrong), the folders
// looked in, and a cp command that fixes it, using `example` (a brain that did bind) if any.
std::string BindReport(const std::vector<std::string>& problems, const std::vector<int>& failed,
                       const std::vector<std::filesystem::path>& folders,
                       const std::filesystem::path& example);

// Binds all six slots from `folders`, or raises one TBrainBindError listing every slot that failed.
// `loading` hears each slot before its library is loaded, which runs the library's initialisers.
TBrainLineup BindBrains(const std::vector<std::filesystem::path>& folders,
                        const std::function<void(int slot)>& loading = {});
inline TBrainLineup BindBrains() {
  return BindBrains(BrainFolders());
}

}  // namespace skitterun
