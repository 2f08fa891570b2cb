/*
 * Checks the slots one after another in a worker process and prints a table with the reasons for
 * those that fail. CheckSlot runs in the worker and sends its TSlotCheck back over the wire. When
 * the worker fails without an answer, the parent builds the entry itself from the activity the
 * worker last noted. Both paths fill the same array, from which the table, the reasons and the
 * exit status are made.
 */
#include "check.h"

#include <algorithm>
#include <array>
#include <optional>

#include "plugin/brain_library.h"
#include "race_job.h"
#include "race_outcome.h"
#include "sandbox/sandbox.h"
#include "summary_tables.h"
#include "wire.h"
#include "worker_pool.h"

namespace skitterun {

namespace {

// How far a slot got, in order: no file, a file that did not bind, a bound library whose Reset
// failed, and a brain that gave its name.
enum TCheckState : std::uint8_t { NotFound, Unbound, ResetFailed, Usable };

struct TSlotCheck {
  TCheckState state = NotFound;
  std::string file;
  std::string text;  // the name, or why the slot is not usable
};

// The one list of fields that cross between worker and parent: a field added to TSlotCheck must be
// named here too, or the parent will not receive it.
template <typename TWire, WireMessage<TSlotCheck> T>
void WireFields(TWire& wire, T& check) {
  wire.Field(check.state);
  wire.Field(check.file);
  wire.Field(check.text);
}

// Loading runs the library's own initialisers, so a crash can come before Reset.
constexpr std::uint32_t Loading = 1;

// As the binding's own messages begin.
TSlotCheck CheckSlot(int slot, const std::vector<std::filesystem::path>& folders,
                     TWorkerStatus& status) {
  TSlotCheck check;
  const std::filesystem::path file = FindBrainFile(slot, folders);
  if (file.empty()) {
    check.text = SlotLabel(slot) + BrainFileName(slot) + " is in none of the folders looked in";
    return check;
  }
  check.file = file.string();
  // The state is set to the failure of the step about to run, so an exception needs only its text:
  // one thrown while binding leaves Unbound, one from Reset leaves ResetFailed.
  check.state = Unbound;
  try {
    // Loading and Reset are counted as separate calls, each with its activity noted before it
    // starts, because a crash leaves the parent nothing else to tell them apart by.
    status.calls.store(status.calls.load() + 1);
    status.activity.store(Loading);
    TLibraryBrain brain(slot, file);
    check.state = ResetFailed;
    status.calls.store(status.calls.load() + 1);
    status.activity.store(ActivityCode(slot, TBrainEntry::Reset));
    check.text = brain.Reset();
    check.state = Usable;
  } catch (const std::exception& e) {
    check.text = e.what();
  }
  // Cleared only after the brain has been destroyed at the end of the try block, so a crash during
  // that still counts against the step noted last.
  status.activity.store(0);
  return check;
}

}  // namespace

int CheckBrains(const std::vector<std::filesystem::path>& folders, TOutputStream& out,
                std::chrono::microseconds decisionLimit, std::optional<std::uint64_t> sandbox) {
  // Loading, Reset and the rest of the job, which a short limit must leave time for.
  const auto timeLimit = std::max(std::chrono::ceil<std::chrono::milliseconds>(decisionLimit) * 3,
                                  std::chrono::milliseconds(10000));
  std::array<TSlotCheck, SlotCount> checks;
  const auto task = [&](const std::string& job, TWorkerStatus& status) {
    return ToWire(CheckSlot(FromWire<std::int32_t>(job), folders, status));
  };
  // The whole job gets three times the decision limit, but at least 10 seconds: a limit of 4
  // seconds gives 12, a limit of 1 second gives 10.
  TWorkerPool pool(
      {.workers = 1,
       .timeLimit = timeLimit,
       .ahead = 0,
       .callLimit = decisionLimit,
       .tick = {},
       .guardForks = true},
      [&](TWorkerStatus& status) {
        if (sandbox) SandboxWorker(FoldersOf(LineupFiles(folders)), *sandbox, status);
      },
      task);
  int slot = 0;
  pool.Run(
      [&]() -> std::optional<std::string> {
        if (slot == SlotCount) return std::nullopt;
        // Jobs carry slot numbers from 1, while the pool's job numbers index `checks` from 0: job
        // 0 checks slot 1.
        return ToWire<std::int32_t>(++slot);
      },
      [&](std::uint64_t job, TJobResult result) {
        TSlotCheck& check = checks[job];
        const int checked = static_cast<int>(job) + 1;
        // An answer is not yet a success: a missing file or a caught exception arrives this way
        // too, with its state and text filled in.
        if (result.answer) {
          check = FromWire<TSlotCheck>(*result.answer);
          return;
        }
        const std::string how = DescribeWorkerFailure(result.failure, timeLimit, decisionLimit);
        const bool loading = result.failure.activity == Loading;
        // The worker's own entry was lost with it, so the file is looked up again here.
        check.file = FindBrainFile(checked, folders).string();
        check.state = loading ? Unbound : ResetFailed;
        check.text = SlotLabel(checked) + (loading ? "loading the library " : "its Reset ") + how;
      });

  TTextTable table({{"slot", true}, {"file", false}, {"entry points", false}, {"name", false}});
  std::string reasons;
  int usable = 0;
  for (int s = 1; s <= SlotCount; ++s) {
    const TSlotCheck& c = checks[static_cast<std::size_t>(s - 1)];
    // A brain whose Reset failed still shows its entry points as resolved, since binding came
    // first.
    const char* entryPoints = c.state == NotFound  ? "-"
                              : c.state == Unbound ? "not resolved"
                                                   : "resolved";
    table.Row({std::to_string(s), c.file.empty() ? BrainFileName(s) + " (not found)" : c.file,
               entryPoints, c.state == Usable ? c.text : "-"});
    if (c.state == Usable) {
      ++usable;
    } else {
      reasons += TerminalText(c.text) + "\n";
    }
  }
  std::string text = table.Text();
  if (!reasons.empty()) text += "\n" + reasons;
  text += "\nlooked in:";
  for (const std::filesystem::path& folder : folders) text += " " + TerminalText(folder.string());
  const int unusable = SlotCount - usable;
  text += unusable == 0 ? "\nall six brains are usable\n"
                        : "\n" + std::to_string(unusable) + " of the six slots " +
                              (unusable == 1 ? "is" : "are") + " not usable\n";
  out.Write(text);
  out.Flush();
  return usable == SlotCount ? 0 : 1;
}

}  // namespace skitterun
