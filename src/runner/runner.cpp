#include "runner.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>

#include "base/errors.h"
#include "base/replaced_file.h"
#include "base/version.h"
#include "check.h"
#include "interrupt.h"
#include "league.h"
#include "maze/maze_file.h"
#include "maze/maze_generator.h"
#include "merge.h"
#include "options.h"
#include "output.h"
#include "output_files.h"
#include "picture_helper.h"
#include "plugin/brain_library.h"
#include "plugin/crash_place.h"
#include "progress_bar.h"
#include "race_job.h"
#include "race_messages.h"
#include "replay/race_record.h"
#include "report_page.h"
#include "result_writers.h"
#include "sandbox/sandbox.h"
#include "statistics.h"
#include "summary_tables.h"
#include "telling_races.h"
#include "text_escaping.h"
#include "worker_pool.h"

namespace skitterun {

void Say(const std::string& text) {
  const std::string line =
      "skitterun-race: " + TerminalText(text, true) + (text.ends_with('\n') ? "" : "\n");
  std::fputs(line.c_str(), stderr);
}

namespace {

// An --in-process run's crash, from its handler: the libraries and offsets, for addr2line.
void SayCrash(const TCrashRecord& record) {
  WriteCrashLine(STDERR_FILENO, "skitterun-race: a brain ", record);
}

// The command as a shell would take it back: words with anything but plain characters quoted.
std::string CommandLine(const std::vector<std::string>& arguments) {
  std::string line = "skitterun-race";
  for (const std::string& word : arguments) line += " " + ShellWord(word);
  return line;
}

std::string FolderList(const std::vector<std::filesystem::path>& folders) {
  std::string text;
  for (const std::filesystem::path& folder : folders) {
    text += (text.empty() ? "" : ", then ") + folder.string();
  }
  return text;
}

// The pool's limit on a job: the race's own, which the worker keeps between turns, and a moment
// more for a brain call that does not return in time; without one, none worth the name.
std::chrono::milliseconds JobTimeLimit(std::chrono::microseconds raceLimit) {
  if (raceLimit.count() == 0) return std::chrono::hours(24 * 365);
  return std::chrono::ceil<std::chrono::milliseconds>(raceLimit) + std::chrono::milliseconds(500);
}

// The races of a run in order: the loaded files, then the generated mazes; with --rotate each maze
// six times over, the lineup turned by one slot each time.
class TRacePlan {
 public:
  TRacePlan(const TRunOptions& options, std::vector<TMazeSource> loaded, std::uint64_t seed)
      : options_(options), loaded_(std::move(loaded)), names_(loaded_), seed_(seed) {}

  std::uint64_t Rounds() const { return options_.rotate ? SlotCount : 1; }
  std::uint64_t Count() const { return (loaded_.size() + options_.generate) * Rounds(); }
  bool IsLoaded(std::uint64_t index) const { return index / Rounds() < loaded_.size(); }
  const TSaveNames& Names() const { return names_; }

  TRaceJob Job(std::uint64_t index) const {
    const std::uint64_t maze = index / Rounds();
    TRaceJob job;
    job.race = index + 1;
    job.rotation = static_cast<std::uint8_t>(index % Rounds());
    // In place: a maze's grid is a few kilobytes, and quick races make a job per race twice.
    if (maze < loaded_.size()) {
      job.maze = loaded_[maze];
    } else {
      job.maze.seed = seed_ + (maze - loaded_.size());
      job.maze.density = options_.density;
    }
    job.maxTurns = options_.maxTurns;
    job.timeLimitUs = static_cast<std::uint64_t>(options_.timeLimit.count());
    job.trace = !options_.trace.empty() &&
                (!options_.traceRaces || options_.traceRaces->Contains(job.race));
    job.traceSlots = options_.traceSlots;
    // Each maze once, in the race with the lineup as it stands.
    if (!options_.saveMazes.empty() && job.rotation == 0) {
      job.saveAs =
          (std::filesystem::path(options_.saveMazes) /
           (maze < loaded_.size() ? names_.Loaded(maze) : names_.Generated(*job.maze.seed)))
              .string();
    }
    return job;
  }

 private:
  const TRunOptions& options_;
  std::vector<TMazeSource> loaded_;
  TSaveNames names_;
  std::uint64_t seed_;
};

// Every file the run would write, against every file it reads and against each other. Raises
// TUsageError.
void RefuseToOverwriteInputs(const TRunOptions& options, const TRacePlan& plan, std::uint64_t seed,
                             const std::vector<std::filesystem::path>& folders) {
  std::vector<TInputFile> inputs;
  for (const std::string& maze : options.mazes)
    inputs.push_back({maze, "a maze file this run reads"});
  for (int slot = 1; slot <= SlotCount; ++slot) {
    const std::filesystem::path brain = FindBrainFile(slot, folders);
    if (brain.empty()) continue;
    inputs.push_back({brain.string(), "the brain library of slot " + std::to_string(slot) + " (" +
                                          std::string(SlotName(slot)) + ") this run races"});
  }
  std::vector<TPlannedOutput> outputs;
  if (!options.trace.empty()) outputs.push_back({"--trace", options.trace});
  if (!options.snapshot.empty()) outputs.push_back({"--snapshot", options.snapshot});
  if (!options.report.empty()) outputs.push_back({"--report", options.report});
  std::vector<TPlannedFolder> filled;
  if (!options.saveMazes.empty()) {
    const std::filesystem::path folder = options.saveMazes;
    for (std::size_t i = 0; i < options.mazes.size(); ++i)
      outputs.push_back({"--save-mazes", (folder / plan.Names().Loaded(i)).string()});
    filled.push_back({"--save-mazes", options.saveMazes, [&](std::string_view name) {
                        return plan.Names().IsGenerated(name, seed, options.generate);
                      }});
  }
  if (!options.record.empty()) {
    // Records replace what is in the folder and follow no link there.
    filled.push_back({"--record", options.record,
                      [&](std::string_view name) {
                        const auto race = RecordedRace(name);
                        return race && *race >= 1 && *race <= plan.Count() &&
                               (!options.shard ||
                                (*race - 1) % options.shard->second == options.shard->first - 1);
                      },
                      false});
  }
  if (const auto clash = OutputClash(outputs, filled, inputs)) throw TUsageError(*clash);
}

// What went wrong, said in order once the run is over.
class TFailures {
 public:
  bool Any() const { return !texts_.empty(); }
  // Runs `write`, noting the TFileError it raises; one that a stop cut short has nothing to say.
  template <typename TWrite>
  void Try(const TWrite& write) {
    try {
      write();
    } catch (const TFileError& e) {
      Add(e.what());
    } catch (const TInterrupted&) {
    }
  }
  void Add(std::string text) { texts_.push_back(std::move(text)); }
  void Say() const {
    for (const std::string& text : texts_) skitterun::Say(text);
  }

 private:
  std::vector<std::string> texts_;
};

// A slot file's bytes for its fingerprint; a FIFO or a device is never read (the workers refuse to
// bind it anyway).
std::string FileBytes(const std::filesystem::path& file) {
  std::error_code error;
  if (file.empty() || !std::filesystem::is_regular_file(file, error)) return {};
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// What makes this run this run, for the first line of its JSON.
TRunHeader RunHeader(const TRunOptions& options, const TRacePlan& plan, std::uint64_t seed,
                     const std::vector<std::filesystem::path>& folders) {
  TRunHeader header;
  header.version = SKITTERUN_VERSION;
  header.races = plan.Count();
  header.shard = options.shard;
  for (int slot = 1; slot <= SlotCount; ++slot) {
    header.lineup[static_cast<std::size_t>(slot - 1)] =
        Fingerprint(FileBytes(FindBrainFile(slot, folders)));
  }
  for (std::size_t i = 0; i < options.mazes.size(); ++i) {
    header.files.push_back(
        {options.mazes[i], Fingerprint(FormatMaze(plan.Job(i * plan.Rounds()).maze.grid))});
  }
  header.generate = options.generate;
  header.density = options.density;
  if (options.generate > 0) header.seed = seed;
  header.maxTurns = options.maxTurns;
  header.rotate = options.rotate;
  header.decisionLimitUs = options.decisionLimit.count();
  header.timeLimitUs = options.timeLimit.count();
  header.brains = FolderList(folders);
  return header;
}

// The picked races' records and the page, once the run is over.
std::string RunReport(const std::string& command, const TRunFacts& facts,
                      const std::vector<const TMazeSetStats*>& sets, const TCrashLog& crashes,
                      const TReportPicks& picks,
                      const std::map<std::uint64_t, std::pair<TRaceJob, TRaceOutcome>>& kept) {
  std::vector<TReportRace> races = picks.Races();
  TPictureHelper pictures;
  bool players = false;
  for (TReportRace& race : races) {
    const auto found = kept.find(race.race);
    if (found == kept.end()) continue;
    const auto& [job, outcome] = found->second;
    try {
      race.replayJson =
          pictures.ReplayJson(RecordOf(job, outcome), "race " + std::to_string(race.race));
      players = true;
    } catch (const TRecordError&) {
      race.why.push_back("too long for the page's player");
    }
  }
  const std::string summary = TextSummary(facts, sets, crashes);
  return ReportPage({command, ProgramVersion, UtcNow(), summary.substr(0, summary.find('\n'))},
                    facts, sets, crashes, races, picks.Rule(), {},
                    players ? pictures.PlayerAssetsJson() : std::string());
}

int RunRaces(const TRunOptions& options, const std::vector<std::filesystem::path>& folders,
             const std::string& command) {
  // From the start, so that a stop while an output opens or a check goes still ends the run.
  const TInterruptCatcher interrupts;
  // Every file the run needs is tried before the first race, so a long run never fails at its end.
  std::vector<TMazeSource> loaded;
  for (const std::string& file : options.mazes) {
    loaded.push_back(TMazeSource::Loaded(file, ReadMazeFile(file)));
  }
  const std::uint64_t seed = options.seed ? *options.seed : ClockSeed();
  const TRacePlan plan(options, std::move(loaded), seed);
  RefuseToOverwriteInputs(options, plan, seed, folders);
  if (options.traceRaces && options.traceRaces->Largest() > plan.Count()) {
    throw TUsageError("--trace-races names race " + std::to_string(options.traceRaces->Largest()) +
                      ", but the run has " + std::to_string(plan.Count()));
  }
  for (const std::string& folder : {options.saveMazes, options.record}) {
    if (folder.empty()) continue;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
      throw TFileError("Cannot create the folder \"" + folder + "\": " + error.message());
    }
  }
  // Records are written through this descriptor, so that the folder cannot be swapped for another
  // while the run goes.
  TFd recordFolder;
  if (!options.record.empty())
    recordFolder =
        OpenWritableFolder(options.record, "race records into \"" + options.record + "\"");
  if (!options.saveMazes.empty())
    OpenWritableFolder(options.saveMazes, "mazes into \"" + options.saveMazes + "\"");
  // The trace takes the old one's place only once the run has raced: a run that fails first, or
  // cannot write it whole, leaves what was there.
  std::optional<TReplacedFile> traceFile;
  std::optional<TReplacedFile::TStream> traceStream;
  std::unique_ptr<TOutputStream> trace;
  if (!options.trace.empty()) {
    const std::string what = "\"" + options.trace + "\"";
    traceFile.emplace(options.trace, what, TReplacedFile::WriteInto);
    traceStream.emplace(traceFile->Open());
    trace = std::make_unique<TOutputStream>(traceStream->Fd(), what);
    trace->Write(TraceHeader);
  }
  std::optional<TReplacedFile> snapshot;
  if (!options.snapshot.empty())
    snapshot.emplace(options.snapshot, "\"" + options.snapshot + "\"", TReplacedFile::WriteInto);
  std::optional<TReplacedFile> report;
  if (!options.report.empty())
    report.emplace(options.report, "\"" + options.report + "\"", TReplacedFile::WriteInto);
  const bool reporting = report.has_value();
  // The page's races: the answers of those picked so far, with their jobs.
  TReportPicks picks(options.reportRaces);
  std::map<std::uint64_t, std::pair<TRaceJob, TRaceOutcome>> kept;

  TRaceLimits limits{options.decisionLimit, options.timeLimit};
  for (int slot = 1; slot <= SlotCount; ++slot)
    limits.brains.push_back(FindBrainFile(slot, folders));
  const bool quiet = options.quiet;
  if (options.generate > 0 && !options.seed && !quiet && options.format != TOutputFormat::Text) {
    Say("seeds from " + std::to_string(seed) + " (repeat with --seed " + std::to_string(seed) +
        ")");
  }
  // This shard's races: the index of the first, every `step`-th after it, `count` of them.
  const std::uint64_t first = options.shard ? options.shard->first - 1 : 0;
  const std::uint64_t step = options.shard ? options.shard->second : 1;
  // A shard past the run's last race has none, and still writes its (empty) results.
  const std::uint64_t count = first < plan.Count() ? (plan.Count() - first + step - 1) / step : 0;
  const int jobs = options.inProcess ? 1
                                     : static_cast<int>(std::min<std::uint64_t>(
                                           options.jobs > 0 ? options.jobs : CoreCount(), count));

  TOutputStream out(STDOUT_FILENO, "standard output");
  const auto writer = MakeResultWriter(
      options.format, out,
      options.format == TOutputFormat::Json ? RunHeader(options, plan, seed, folders).Line() : "");
  TMazeSetStats files;
  files.key = "files";
  files.title = FilesTitle(options.mazes.size(), options.rotate);
  files.rotated = options.rotate;
  TMazeSetStats generated;
  generated.key = "generated";
  generated.title = GeneratedTitle(options.generate, options.density, seed, options.rotate);
  generated.rotated = options.rotate;
  TCrashLog crashes;
  std::optional<TRaceOutcome> last;  // the snapshot's race
  const std::uint64_t snapshotRace =
      options.snapshotRace.value_or(count > 0 ? first + (count - 1) * step + 1 : 0);
  TProgressBar progress(count, !quiet && isatty(STDERR_FILENO));
  std::uint64_t delivered = 0;

  const TSharedSaveGate gate;
  TBrainLineup lineup;  // bound in each worker, or here
  TBrains brains{};
  std::uint64_t taken = 0;
  TTellingRaces telling;
  const auto snapshotted = [&](const TRaceJob& job) {
    return !options.snapshot.empty() && job.race == snapshotRace;
  };
  // The job of the plan's race `index`, told what of the race to keep.
  const auto jobAt = [&](std::uint64_t index) {
    TRaceJob job = plan.Job(index);
    job.keepAnswers = snapshotted(job) || !options.record.empty() || reporting;
    // The snapshot's marks are what the brain drew: kept as a record keeps them.
    job.record = !options.record.empty() || reporting || (snapshotted(job) && options.marks != 0);
    return job;
  };
  const auto nextJob = [&]() -> std::optional<std::string> {
    if (taken == count) return std::nullopt;
    return EncodeJob(jobAt(first + taken++ * step));
  };
  const auto onResult = [&](std::uint64_t number, TJobResult result) {
    if (TInterruptCatcher::Caught()) throw TInterrupted();
    const std::uint64_t index = first + number * step;
    const TRaceJob job = jobAt(index);
    TRaceOutcome outcome = result.answer ? DecodeOutcome(*result.answer)
                                         : LostRaceOutcome(job.race, result.failure, limits);
    if (!outcome.saveError.empty()) throw TFileError(outcome.saveError);
    // Counted first: a race that ended is a result even when an output fails to take it.
    (plan.IsLoaded(index) ? files : generated).Add(outcome);
    crashes.Add(outcome, job.maze.Label());
    delivered = number + 1;
    writer->Race(outcome, job.maze);
    if (trace) trace->Write(outcome.trace);
    outcome.trace.clear();
    // A race without results (its worker lost for good) has no answers to record.
    if (!options.record.empty() && !outcome.crash) {
      const std::string name = RaceRecordFileName(job.race);
      const std::string path = (std::filesystem::path(options.record) / name).string();
      TReplacedFile(recordFolder.get(), name, "race record \"" + path + "\"")
          .Write(FormatRaceRecord(RecordOf(job, outcome)));
      telling.Add(outcome, job.maze.Label(), path);
    }
    if (reporting) {
      picks.Add(outcome, job.maze.Label());
      std::erase_if(kept, [&](const auto& held) { return !picks.Wanted(held.first); });
      if (picks.Wanted(job.race)) kept.emplace(job.race, std::pair(job, outcome));
    }
    if (snapshotted(job)) last = std::move(outcome);
    progress.Show(delivered);
  };
  std::optional<TWorkerPool> pool;
  if (!options.inProcess) {
    pool.emplace(
        TWorkerPool::TSettings{
            .workers = jobs,
            .timeLimit = JobTimeLimit(options.timeLimit),
            .ahead = 0,
            .callLimit = options.decisionLimit,
            .startLimit = StartTimeLimit(options.decisionLimit),
            .tick =
                [&] {
                  progress.Show(delivered);
                  if (TInterruptCatcher::Caught()) throw TInterrupted();
                },
            .startFailure =
                [&](const TJobFailure& failure) {
                  return DescribeStartFailure(failure, folders,
                                              StartTimeLimit(options.decisionLimit),
                                              options.decisionLimit);
                },
            .retry = [&](std::uint64_t, const std::string& text,
                         const TJobFailure& failure) -> std::optional<std::string> {
              const auto again = RetryWithout(DecodeJob(text), failure, limits);
              if (!again) return std::nullopt;
              return EncodeJob(*again);
            },
            .guardForks = true},
        [&](TWorkerStatus& status) {
          IgnoreInterrupts();
          if (SandboxedRun(options))
            SandboxWorker(FoldersOf(LineupFiles(folders)), options.memoryLimitMb, status);
          lineup = BindRaceBrains(folders, status);
          brains = BrainPointers(lineup);
        },
        [&](const std::string& job, TWorkerStatus& status) {
          return EncodeOutcome(RunRaceJob(DecodeJob(job), brains, status, &*gate));
        });
  }
  // However the run ends, the workers are killed only between saves, so none leaves a temporary
  // file behind.
  const struct TEndWorkers {
    TSaveGate& gate;
    std::optional<TWorkerPool>& pool;
    void operator()() const {
      if (!pool) return;
      gate.Close(std::chrono::seconds(2));
      pool.reset();
    }
    ~TEndWorkers() { (*this)(); }
  } endWorkers{*gate, pool};
  TFailures failures;
  const auto started = std::chrono::steady_clock::now();
  try {
    if (pool) {
      pool->Run(nextJob, onResult);
    } else {
      // The races one after another in this process, as a worker runs them: a debugger started on
      // the runner stops in the brains, and a crash ends the run.
      TWorkerStatus status;
      lineup = BindRaceBrains(folders, status);
      brains = BrainPointers(lineup);
      CatchCrashes(&status.crash, SayCrash);
      for (std::uint64_t number = 0;; ++number) {
        const std::optional<std::string> job = nextJob();
        if (!job) break;
        TJobResult result;
        result.answer = EncodeOutcome(RunRaceJob(DecodeJob(*job), brains, status, &*gate));
        onResult(number, std::move(result));
      }
    }
  } catch (const TInterrupted&) {
  } catch (const TFileError& e) {
    failures.Add(e.what());
  } catch (const TPoolError& e) {
    failures.Add(e.what());
  }
  const auto ended = std::chrono::steady_clock::now();
  endWorkers();
  progress.Wipe();
  const bool early = delivered < count;

  TRunFacts facts;
  facts.races = delivered;
  facts.planned = count;
  facts.seconds = std::chrono::duration<double>(ended - started).count();
  facts.jobs = jobs;
  facts.brains = FolderList(folders);
  facts.maxTurns = options.maxTurns;
  facts.rotated = options.rotate;
  if (options.generate > 0) facts.firstSeed = seed;
  std::vector<const TMazeSetStats*> sets;
  if (!options.mazes.empty()) sets.push_back(&files);
  if (options.generate > 0) sets.push_back(&generated);

  // A run cut short still says what it finished: where a text run says it, or else on standard
  // error, after the CSV or JSON of those races or instead of a standard output that failed. A run
  // that never got to race has nothing to say but why.
  const bool text = options.format == TOutputFormat::Text;
  if (!early) failures.Try([&] { writer->Finish(facts, sets, crashes); });
  // The races worth a look, after the summary, or on standard error beside CSV or JSON.
  if (const std::string look = telling.Text(); !early && !look.empty()) {
    if (options.format == TOutputFormat::Text) {
      failures.Try([&] { out.Write("\n" + look); });
    } else if (!options.quiet) {
      std::fputs(look.c_str(), stderr);
    }
  }
  if (!out.Failed()) failures.Try([&] { out.Flush(); });
  if (trace && !trace->Failed()) failures.Try([&] { trace->Flush(); });
  if (trace && !trace->Failed() && (delivered > 0 || count == 0))
    failures.Try([&] { traceStream->Commit(); });
  const bool told = !early && text && !out.Failed();
  if (!told && (early ? delivered > 0 || TInterruptCatcher::Caught() : failures.Any())) {
    const std::string summary = TextSummary(facts, sets, crashes);
    if (text && !out.Failed())
      failures.Try([&] {
        out.Write(summary);
        out.Flush();
      });
    if (!text || out.Failed()) std::fputs(summary.c_str(), stderr);
  }

  if (snapshot && count > 0 && !early && !TInterruptCatcher::Caught()) {
    if (!last || last->crash) {
      failures.Add("No snapshot written to \"" + options.snapshot + "\": " +
                   (options.snapshotRace ? "race " + std::to_string(snapshotRace)
                                         : std::string("the last race")) +
                   " has no results");
    } else {
      const std::string png =
          TPictureHelper().SnapshotPng({plan.Job(snapshotRace - 1), *last, options.snapshotTurn,
                                        options.trails, options.trailSlots, options.marks});
      if (!TInterruptCatcher::Caught())
        failures.Try([&] { WriteWhole(*snapshot, "\"" + options.snapshot + "\"", png); });
    }
  }
  if (report && !early && !TInterruptCatcher::Caught()) {
    const std::string page = RunReport(command, facts, sets, crashes, picks, kept);
    failures.Try([&] { WriteWhole(*report, "\"" + options.report + "\"", page); });
  }
  failures.Say();
  if (const int signal = TInterruptCatcher::Caught()) {
    Say("stopped by SIG" + std::string(sigabbrev_np(signal)) + " after " +
        std::to_string(delivered) + " of " + std::to_string(count) + " races");
    return ExitInterrupted;  // Ctrl-C's status, whichever of the two stopped it
  }
  return failures.Any() ? 1 : 0;
}

int WriteReplayPage(const std::string& recordFile, const std::string& pageFile) {
  TReportRace race;
  TPictureHelper pictures;
  try {
    const TRaceRecord record = ReadRaceRecord(recordFile);
    race = {record.race, record.maze, {}, pictures.ReplayJson(record, recordFile)};
  } catch (const TRecordError& e) {
    Say(e.what());
    return 1;
  }
  const std::string page =
      ReplayPage(recordFile, race, ProgramVersion, pictures.PlayerAssetsJson());
  WriteWhole(TReplacedFile(pageFile, "\"" + pageFile + "\"", TReplacedFile::WriteInto),
             "\"" + pageFile + "\"", page);
  return 0;
}

}  // namespace

int RunRaceProgram(const std::vector<std::string>& arguments) {
  TRunOptions options;
  try {
    options = ParseRunOptions(arguments);
  } catch (const TUsageError& e) {
    Say(e.what());
    std::fputs(UsageText().c_str(), stderr);
    return 2;
  }
  try {
    if (options.help || options.version) {
      TOutputStream out(STDOUT_FILENO, "standard output");
      out.Write(options.help ? HelpText() : VersionText());
      out.Flush();
      return 0;
    }
    if (options.merging) {
      TOutputStream out(STDOUT_FILENO, "standard output");
      return MergeResultFiles(options, out,
                              {.report = options.report, .command = CommandLine(arguments)});
    }
    if (options.replayPage) return WriteReplayPage(options.replayRecord, options.replayOut);
    // A folder looked in first, whose slot files would otherwise give way to others unnoticed.
    if (std::error_code error;
        options.brains && !std::filesystem::is_directory(*options.brains, error))
      throw TUsageError("--brains " + options.brains->string() + " is not a folder");
    // Said once, before any worker tries.
    if (SandboxedRun(options)) {
      if (const std::string missing = SandboxMissing(ProbeSandbox()); !missing.empty()) {
        if (options.sandbox) throw TUsageError("--sandbox cannot be had here: " + missing);
        throw TUsageError("a league runs its brains in the sandbox, which cannot be had here: " +
                          missing + "; to race them unrestricted, add --no-sandbox");
      }
    }
    if (!options.league.empty()) return RunLeague(options, CommandLine(arguments));
    const std::vector<std::filesystem::path> folders = BrainFolders(options.brains);
    if (options.check) {
      TOutputStream out(STDOUT_FILENO, "standard output");
      const std::optional<std::uint64_t> sandbox =
          SandboxedRun(options) ? std::optional(options.memoryLimitMb) : std::nullopt;
      return CheckBrains(folders, out, options.decisionLimit, sandbox);
    }
    return RunRaces(options, folders, CommandLine(arguments));
  } catch (const TUsageError& e) {
    // Runs that parse but must not start: the reason is all there is to say.
    Say(e.what());
    return 2;
  } catch (const TFileError& e) {
    Say(e.what());
  } catch (const TPoolError& e) {
    Say(e.what());
  } catch (const std::exception& e) {
    Say(std::string("internal error: ") + e.what());
  }
  return 1;
}

}  // namespace skitterun
