/*
 * Turns the command line into an exit status: it parses the options, then prints the help, checks
 * the brains or runs the races. For a run, a plan maps an index to a job, the worker pool carries
 * jobs and outcomes as text, and the delivery callback feeds an outcome to the trace, the result
 * writer, the statistics and the crash log. Delivery is taken to be in index order, since the
 * progress count is the index plus one. The summary is flushed before the snapshot is made from
 * the last race's kept answers.
 */
#include "runner.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

#include "check.h"
#include "maze/errors.h"
#include "maze/maze_file.h"
#include "maze/maze_generator.h"
#include "options.h"
#include "output.h"
#include "race/brain_library.h"
#include "race_job.h"
#include "snapshot.h"
#include "statistics.h"
#include "worker_pool.h"

namespace skitterun {

namespace {

void Say(const std::string& text) {
  const std::string line = "skitterun-race: " + text + (text.ends_with('\n') ? "" : "\n");
  std::fputs(line.c_str(), stderr);
}

std::string FolderList(const std::vector<std::filesystem::path>& folders) {
  std::string text;
  for (const std::filesystem::path& folder : folders) {
    text += (text.empty() ? "" : ", then ") + folder.string();
  }
  return text;
}

// The races of a run in order: the loaded files, then the generated mazes.
class TRacePlan {
 public:
  // Keeps a reference to the options, so they must outlive the plan; the loaded mazes and the seed
  // are its own.
  TRacePlan(const TRunOptions& options, std::vector<TMazeSource> loaded, std::uint64_t seed)
      : options_(options), loaded_(std::move(loaded)), seed_(seed) {}

  std::uint64_t Count() const { return loaded_.size() + options_.generate; }
  bool IsLoaded(std::uint64_t index) const { return index < loaded_.size(); }

  // Depends on the index alone, so a job is rebuilt at delivery and for the snapshot instead of
  // being stored. With 2 loaded files and seed 50, index 3 is race 4 on seed 50 + (3 - 2) = 51.
  TRaceJob Job(std::uint64_t index) const {
    TRaceJob job;
    job.race = index + 1;
    job.maze = IsLoaded(index)
                   ? loaded_[index]
                   : TMazeSource::Generated(seed_ + (index - loaded_.size()), options_.density);
    job.maxTurns = options_.maxTurns;
    job.trace = !options_.trace.empty();
    job.keepAnswers = !options_.snapshot.empty() && index + 1 == Count();
    job.saveDir = options_.saveMazes;
    return job;
  }

 private:
  const TRunOptions& options_;
  std::vector<TMazeSource> loaded_;
  std::uint64_t seed_;
};

int RunRaces(const TRunOptions& options, const std::vector<std::filesystem::path>& folders) {
  // Every file the run needs is tried before the first race, so a long run never fails at its end.
  std::vector<TMazeSource> loaded;
  for (const std::string& file : options.mazes) {
    loaded.push_back(TMazeSource::Loaded(file, ReadMazeFile(file)));
  }
  if (!options.saveMazes.empty()) {
    std::error_code error;
    // A folder that already exists is no error. The error_code form avoids a filesystem_error,
    // which RunRaceProgram would report as an internal error.
    std::filesystem::create_directories(options.saveMazes, error);
    if (error) {
      throw TFileError("Cannot create the folder \"" + options.saveMazes +
                       "\": " + error.message());
    }
  }
  std::unique_ptr<TOutputStream> trace;
  if (!options.trace.empty()) {
    trace = TOutputStream::Create(options.trace);
    trace->Write(TraceHeader);
  }
  // The stream is dropped at once: this only tries the path, and WriteSnapshot creates the file
  // again after the races.
  if (!options.snapshot.empty()) TOutputStream::Create(options.snapshot);

  const std::uint64_t seed = options.seed ? *options.seed : ClockSeed();
  const TRacePlan plan(options, std::move(loaded), seed);
  const bool quiet = options.quiet;
  // A seed taken from the clock is told on stderr, which leaves standard output to the results.
  if (options.generate > 0 && !options.seed && !quiet && options.format != TOutputFormat::Text) {
    Say("seeds from " + std::to_string(seed) + " (repeat with --seed " + std::to_string(seed) +
        ")");
  }
  // Without a positive job count CoreCount decides, and workers never outnumber races: 8 cores and
  // 3 races give 3.
  const int jobs = static_cast<int>(
      std::min<std::uint64_t>(options.jobs > 0 ? options.jobs : CoreCount(), plan.Count()));

  TOutputStream out(STDOUT_FILENO, "standard output");
  const auto writer = MakeResultWriter(options.format, out);
  TMazeSetStats files;
  files.title = std::to_string(options.mazes.size()) +
                (options.mazes.size() == 1 ? " maze file" : " maze files");
  TMazeSetStats generated;
  // Three mazes from seed 50 read "seeds 50 to 52". With none generated the title is still built,
  // but the set is left out of the summary.
  generated.title = std::to_string(options.generate) + " generated " +
                    (options.generate == 1 ? "maze" : "mazes") + " at \"" +
                    std::string(DensityLevel(options.density).label) + "\" (density " +
                    std::to_string(options.density) + "), seed" +
                    (options.generate == 1 ? " " + std::to_string(seed)
                                           : "s " + std::to_string(seed) + " to " +
                                                 std::to_string(seed + options.generate - 1));
  TCrashLog crashes;
  std::optional<TRaceOutcome> last;
  TProgressBar progress(plan.Count(), !quiet && isatty(STDERR_FILENO));
  std::uint64_t delivered = 0;

  // Shared by the pool's two worker callbacks, so both live outside them; declared before the
  // pool, they are destroyed after it.
  TBrainLineup lineup;  // bound in each worker
  TBrains brains{};
  TWorkerPool pool(
      {.workers = jobs,
       .timeLimit = RaceTimeLimit,
       .ahead = 0,
       .tick = [&] { progress.Show(delivered); }},
      [&] {
        lineup = BindBrains(folders);
        brains = BrainPointers(lineup);
      },
      [&](const std::string& job, TWorkerStatus& status) {
        return EncodeOutcome(RunRaceJob(DecodeJob(job), brains, status));
      });
  std::uint64_t taken = 0;
  const auto started = std::chrono::steady_clock::now();
  pool.Run(
      [&]() -> std::optional<std::string> {
        if (taken == plan.Count()) return std::nullopt;
        return EncodeJob(plan.Job(taken++));
      },
      [&](std::uint64_t index, TJobResult result) {
        const TRaceJob job = plan.Job(index);
        // A lost worker costs its race, not the run: the failure becomes a crash outcome that
        // takes the same path as the others.
        TRaceOutcome outcome = result.answer
                                   ? DecodeOutcome(*result.answer)
                                   : LostRaceOutcome(job.race, result.failure, RaceTimeLimit);
        if (trace) trace->Write(outcome.trace);
        // The rows are dropped once written, so the outcome kept for the snapshot does not hold
        // them.
        outcome.trace.clear();
        writer->Race(outcome, job.maze);
        (plan.IsLoaded(index) ? files : generated).Add(outcome);
        crashes.Add(outcome, job.maze.Label());
        // Moves the outcome away, so this must stay after its readers above.
        if (job.keepAnswers) last = std::move(outcome);
        delivered = index + 1;
        progress.Show(delivered);
      });
  progress.Wipe();

  TRunFacts facts;
  facts.races = plan.Count();
  facts.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  facts.jobs = jobs;
  facts.brains = FolderList(folders);
  facts.maxTurns = options.maxTurns;
  if (options.generate > 0) facts.firstSeed = seed;
  facts.density = options.density;
  std::vector<const TMazeSetStats*> sets;
  if (!options.mazes.empty()) sets.push_back(&files);
  if (options.generate > 0) sets.push_back(&generated);
  writer->Finish(facts, sets, crashes);
  // The results go out first because the snapshot can still throw and make the exit status 1.
  out.Flush();
  if (trace) trace->Flush();

  if (!options.snapshot.empty()) {
    // A crashed race has no result to replay, so the file left by the early try of the path is
    // removed.
    if (!last || last->crash) {
      std::filesystem::remove(options.snapshot);
      throw TFileError("No snapshot written to \"" + options.snapshot +
                       "\": the last race crashed");
    }
    WriteSnapshot(plan.Job(plan.Count() - 1), *last, options.snapshot);
  }
  return 0;
}

}  // namespace

// Parsing has its own try so that bad usage returns 2 with the usage text, while later failures
// end in 1.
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
    if (options.help) {
      TOutputStream out(STDOUT_FILENO, "standard output");
      out.Write(HelpText());
      out.Flush();
      return 0;
    }
    const std::vector<std::filesystem::path> folders =
        options.brains ? std::vector<std::filesystem::path>{*options.brains} : BrainFolders();
    if (options.check) {
      TOutputStream out(STDOUT_FILENO, "standard output");
      return CheckBrains(folders, out, RaceTimeLimit);
    }
    return RunRaces(options, folders);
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
