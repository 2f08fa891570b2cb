/*
 * Races the brain libraries of one folder over the same mazes and ranks them, or merges the result
 * files of such leagues. RunLeague first tries each library in a worker of its own, and what
 * passes fixes the header whose order of brains indexes the results from then on. It then runs one
 * worker pool per brain, a job being one maze from all its start blocks, and stores and writes
 * each outcome as it arrives. MergeResultFiles looks at the first line of the first file and sends
 * a league to MergeLeague, which fills the same kind of results from lines. Both ways end in
 * FinishLeague, which makes the table.
 */
#include "league.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>

#include "base/errors.h"
#include "base/replaced_file.h"
#include "base/sha256.h"
#include "interrupt.h"
#include "league_report.h"
#include "league_results.h"
#include "league_table.h"
#include "maze/maze_file.h"
#include "maze/util.h"
#include "merge.h"
#include "output_files.h"
#include "plugin/brain_library.h"
#include "progress_bar.h"
#include "race_job.h"
#include "race_messages.h"
#include "rating.h"
#include "runner.h"
#include "text_escaping.h"
#include "wire.h"
#include "worker_pool.h"

namespace skitterun {

namespace {

// The brain libraries of the folder, by file name; a link counts as the file it leads to.
std::vector<std::filesystem::path> LeagueFiles(const std::string& folder) {
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  if (error)
    throw TFileError("Cannot read the league folder \"" + folder + "\": " + error.message());
  std::vector<std::filesystem::path> files;
  for (const auto& entry : entries) {
    const std::string name = entry.path().filename().string();
    // A name that is nothing but the suffix would have an empty stem, so the name must be longer.
    if (name.size() > BrainFileSuffix.size() && name.ends_with(BrainFileSuffix) &&
        !name.starts_with("."))
      files.push_back(entry.path());
  }
  // A directory is listed in no fixed order. Sorting by name gives the brains the same indices in
  // each run over the same folder.
  std::sort(files.begin(), files.end(),
            [](const auto& a, const auto& b) { return a.filename() < b.filename(); });
  return files;
}

// The stem of a brain library's file name: "Blue" for Blue.so.
std::string BrainStem(const std::filesystem::path& file) {
  // The name must end in the suffix, as LeagueFiles makes sure. With a shorter name the
  // subtraction would wrap and the whole name come back as the stem.
  const std::string name = file.filename().string();
  return name.substr(0, name.size() - BrainFileSuffix.size());
}

// Whether the entry `name` is among the files of the brain with `stem`.
bool OfStem(const std::string& name, const std::string& stem) {
  // The stem alone fits, or the stem, a dot and at least one more character. For Blue, "Blue" and
  // "Blue.txt" fit, while "Bluebird.so" and "Blue." do not.
  return name == stem ||
         (name.size() > stem.size() + 1 && name.starts_with(stem) && name[stem.size()] == '.');
}

}  // namespace

// Gathers the files that the worker of one brain may read: the library, the entries beside it that
// share its stem, and the places their links lead to. The library stays first, and a folder that
// cannot be listed leaves it as the only name.
std::vector<std::filesystem::path> LeagueReadable(
    const std::filesystem::path& brain, const std::vector<std::filesystem::path>& brains) {
  const std::string stem = BrainStem(brain);
  std::vector<std::filesystem::path> readable{brain};
  std::error_code error;
  std::filesystem::directory_iterator entries(brain.parent_path(), error);
  // Stepping with an error code ends the loop on a failure and keeps the entries found so far,
  // where a range-based loop would throw.
  for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    const std::string name = entries->path().filename().string();
    if (!OfStem(name, stem) || entries->path() == brain) continue;
    // The brain with the longest stem that fits owns it.
    const bool another = std::any_of(brains.begin(), brains.end(), [&](const auto& other) {
      // With Blue.so and Blue.fast.so in the folder, Blue.fast.txt fits both stems and goes to
      // Blue.fast alone. By the same rule the worker of Blue is not given Blue.fast.so.
      const std::string theirs = BrainStem(other);
      return theirs.size() > stem.size() && OfStem(name, theirs);
    });
    if (!another) readable.push_back(entries->path());
  }
  // Landlock judges a link by where it leads.
  const std::size_t named = readable.size();
  // The bound was taken before the loop because the body appends to the same vector, and the
  // targets need no resolving again. An index also survives the vector's reallocation, which an
  // iterator would not.
  for (std::size_t i = 0; i < named; ++i) {
    std::error_code broken;
    const std::filesystem::path target = std::filesystem::canonical(readable[i], broken);
    // The absolute path keeps its links and dots while the canonical one has none, so a difference
    // means a link or dot somewhere on the path. A link that leads nowhere is passed over.
    if (!broken && target != std::filesystem::absolute(readable[i])) readable.push_back(target);
  }
  return readable;
}

namespace {

// A regular file's SHA-256; a FIFO or device is never read (binding refuses it anyway).
std::string FileSha256(const std::filesystem::path& file) {
  // Anything but a regular file gets the digest of no bytes at all.
  TSha256 sha;
  std::error_code error;
  if (std::filesystem::is_regular_file(file, error)) {
    std::ifstream in(file, std::ios::binary);
    char chunk[1 << 16];
    // The last chunk is usually short, which makes the read fail although bytes came in; the count
    // lets that tail through. The next read then gives no bytes and ends the loop.
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0)
      sha.Add(std::string_view(chunk, static_cast<std::size_t>(in.gcount())));
  }
  return sha.Hex();
}

// What a brain's worker said as it failed while its library was loading.
std::string StartFailure(const std::filesystem::path& file, const TJobFailure& failure,
                         std::chrono::microseconds decisionLimit) {
  const std::string how =
      DescribeWorkerFailure(failure, StartTimeLimit(decisionLimit), decisionLimit);
  // An error's text is taken as it stands. The other kinds of failure get the file's name and path
  // in front, since their description does not start with them.
  if (failure.kind == TJobFailure::Error) return failure.text;
  return file.filename().string() + ": " + file.string() + " " + how +
         " while its library was loading.";
}

// A pool whose workers each bind `file` and nothing else.
TWorkerPool::TSettings BrainPoolSettings(const TRunOptions& options,
                                         const std::filesystem::path& file, int workers,
                                         std::chrono::milliseconds jobLimit) {
  // CheckLeagueBrain uses these settings unchanged, with no retry. RunLeague puts in a tick and a
  // retry of its own.
  return {.workers = workers,
          .timeLimit = jobLimit,
          .ahead = 0,
          .callLimit = options.decisionLimit,
          .startLimit = StartTimeLimit(options.decisionLimit),
          .tick =
              [] {
                if (TInterruptCatcher::Caught()) throw TInterrupted();
              },
          .startFailure =
              [file, limit = options.decisionLimit](const TJobFailure& failure) {
                // The path and the limit are captured as copies, because the settings outlive the
                // references given to this function.
                return StartFailure(file, failure, limit);
              },
          .retry = {},
          .guardForks = true};
}

// Binds the brain in a worker of its own and asks its name: the brain's name, or why it cannot
// race.
struct TChecked {
  // Without a value the brain is left out of the league. An empty string is a value: the library
  // was bound, but its Reset gave no name.
  std::optional<std::string> name;
  std::string problem;
};

// Restricts the worker of `file` before it binds it, unless --no-sandbox.
void EnterLeagueSandbox(const TRunOptions& options,
                        const std::vector<std::filesystem::path>& readable, TWorkerStatus& status) {
  // This has to come before the library is loaded, since loading a shared library can already run
  // code in it.
  if (SandboxedRun(options)) SandboxWorker(readable, options.memoryLimitMb, status);
}

// Runs a pool of one worker for one job. The start function restricts the worker and binds the
// library, the job calls Reset, and the answer comes back as the brain's name.
TChecked CheckLeagueBrain(const TRunOptions& options, const std::filesystem::path& file,
                          const std::vector<std::filesystem::path>& readable) {
  std::unique_ptr<TLibraryBrain> brain;
  TChecked checked;
  try {
    TWorkerPool pool(
        BrainPoolSettings(options, file, 1, StartTimeLimit(options.decisionLimit)),
        [&](TWorkerStatus& status) {
          // The worker leaves interrupts to the pool's tick, so the run is ended from one place.
          IgnoreInterrupts();
          EnterLeagueSandbox(options, readable, status);
          brain = BindLeagueBrain(file, status);
        },
        [&](const std::string&, TWorkerStatus& status) {
          // The activity code stands only while Reset runs, so a worker lost inside the call
          // leaves it behind in the status.
          status.calls.store(status.calls.load() + 1);
          status.activity.store(ActivityCode(1, TBrainEntry::Reset));
          std::string name = brain->Reset();
          status.activity.store(0);
          return name;
        });
    // The source hands out a single job with an empty text, as Reset needs no input, and then
    // reports that there are no more.
    bool asked = false;
    pool.Run(
        [&]() -> std::optional<std::string> {
          if (asked) return std::nullopt;
          asked = true;
          return std::string();
        },
        [&](std::uint64_t, TJobResult result) {
          // A brain whose Reset fails still races: each of its courses is then its fault.
          checked.name = result.answer ? *result.answer : std::string();
        });
  } catch (const TPoolError& e) {
    // The name stays unset here, which is how RunLeague tells that the brain is to be skipped,
    // with this text as the reason.
    checked.problem = e.what();
  }
  return checked;
}

// The pool's limit on a job of six time trials.
std::chrono::milliseconds TrialsTimeLimit(std::chrono::microseconds raceLimit) {
  // A race limit of zero means no limit, and a year takes its place. Multiplied like the others it
  // would leave only the half second of allowance.
  if (raceLimit.count() == 0) return std::chrono::hours(24 * 365);
  // The limit is rounded up to whole milliseconds before it is multiplied. A race limit of 1500
  // microseconds becomes 2 ms, six trials take 12 ms, and the allowance makes it 512 ms.
  return std::chrono::ceil<std::chrono::milliseconds>(raceLimit) * SlotCount +
         std::chrono::milliseconds(500);
}

// The courses of a job's outcome, in the results and on the output.
void TakeTrials(const TRaceOutcome& outcome, const std::string& file, std::size_t brain,
                std::uint64_t maze, TLeagueResults& results) {
  for (int start = 0; start < SlotCount; ++start) {
    const TSlotOutcome& slot = outcome.bySlot[static_cast<std::size_t>(start)];
    TCourseResult result;
    // A crash belongs to the job as a whole, so the courses from all start blocks get the same
    // fault and keep the defaults for arrival and turn.
    if (outcome.crash) {
      result.fault = outcome.crash->Describe(file);
    } else {
      result.arrived = slot.arrived;
      result.turn = slot.turn;
      result.invalid = slot.invalid;
      result.fewest = slot.fewestAdvances;
      // A fault in one trial is added to what the slot reached and leaves the other start blocks
      // of the maze alone.
      if (slot.fault) result.fault = slot.fault->Describe(file);
    }
    results.Set(brain, maze, start, result);
  }
}

// Writes the text through a replaced file. The flush comes before the commit, so that what is
// committed holds the buffered end of the text too.
void WritePairs(const std::string& file, const std::string& csv) {
  const std::string what = "\"" + file + "\"";
  TReplacedFile replaced(file, what, TReplacedFile::WriteInto);
  TReplacedFile::TStream stream = replaced.Open();
  TOutputStream out(stream.Fd(), what);
  out.Write(csv);
  out.Flush();
  stream.Commit();
}

// The page of --report, opened before the first course so that a page that cannot be written
// stops the league before it races.
struct TLeaguePage {
  // Empty without --report, and FinishLeague then makes no page.
  std::optional<TReplacedFile> file;
  std::string command;

  TLeaguePage(const std::string& name, std::string line) : command(std::move(line)) {
    if (!name.empty()) file.emplace(name, "\"" + name + "\"", TReplacedFile::WriteInto);
  }
};

// Refuses a --pairs or --report file that is one of the league's inputs or the other output.
void RefuseClashes(const TRunOptions& options, const std::vector<TInputFile>& inputs) {
  // Both callers do this before they open the page, so a clash is refused while the inputs are
  // still untouched.
  std::vector<TPlannedOutput> outputs;
  if (!options.pairs.empty()) outputs.push_back({"--pairs", options.pairs});
  if (!options.report.empty()) outputs.push_back({"--report", options.report});
  if (const auto clash = OutputClash(outputs, {}, inputs)) throw TUsageError(*clash);
}

// The table's outputs once the courses are in: the text, JSON's last line, the pairs file, the
// page.
void FinishLeague(const TRunOptions& options, const TLeagueResults& results,
                  const TLeagueFacts& facts, TOutputStream& out, const TLeaguePage& page) {
  // The seed comes from the header and not from the options, so a merge uses the one its files
  // carry. A league without generated mazes has none in its header and takes 0.
  const TLeagueTable table = MakeLeagueTable(results, results.Header().seed.value_or(0), Resamples);
  // Made for each format, since the page takes its heading from the first line of this text.
  const std::string text = LeagueTableText(results, table, facts);
  if (options.format == TOutputFormat::Text) out.Write(text);
  if (options.format == TOutputFormat::Json) out.Write(LeagueTableJson(results, table));
  // The main output is flushed before the pairs file and the page are written, so a failure in
  // those does not cost the courses already written.
  out.Flush();
  if (!options.pairs.empty()) WritePairs(options.pairs, LeaguePairsCsv(results, table));
  if (page.file) {
    const std::string html = LeagueReportPage(
        {page.command, SKITTERUN_VERSION, UtcNow(), text.substr(0, text.find('\n'))}, results,
        table);
    WriteWhole(*page.file, "\"" + options.report + "\"", html);
  }
}

// Every course of `results`, brain by brain, in maze order, as CSV rows or JSON lines.
void WriteCourses(const TRunOptions& options, const TLeagueResults& results, std::size_t brain,
                  std::uint64_t maze, TOutputStream& out) {
  for (int start = 0; start < SlotCount; ++start) {
    // A merge of some shards or of an unfinished run lacks courses, and those get no row rather
    // than an empty one.
    if (!results.Has(brain, maze, start)) continue;
    if (options.format == TOutputFormat::Csv) out.Write(results.CsvRow(brain, maze, start));
    if (options.format == TOutputFormat::Json) out.Write(results.JsonLine(brain, maze, start));
  }
}

// The JSON head carries the header that a later merge reads back and by which it knows a league.
// The text format has no head.
void WriteHead(const TRunOptions& options, const TLeagueHeader& header, TOutputStream& out) {
  if (options.format == TOutputFormat::Csv) out.Write(LeagueCsvHeader);
  if (options.format == TOutputFormat::Json) out.Write(header.Line());
}

}  // namespace

// Returns 0 for a finished league, 1 when too few brains can be bound or an output or pool fails,
// and ExitInterrupted after a signal. The order matters: clashes are refused before the page is
// opened, and the brains are checked before the header goes into the results.
int RunLeague(const TRunOptions& options, const std::string& command) {
  const TInterruptCatcher interrupts;
  const std::vector<std::filesystem::path> files = LeagueFiles(options.league);
  std::vector<TInputFile> inputs;
  for (const std::string& maze : options.mazes)
    inputs.push_back({maze, "a maze file this league reads"});
  for (const std::filesystem::path& file : files)
    inputs.push_back({file.string(), "a brain library of the league"});
  RefuseClashes(options, inputs);
  const TLeaguePage page(options.report, command);
  std::vector<TMazeSource> loaded;
  for (const std::string& file : options.mazes)
    loaded.push_back(TMazeSource::Loaded(file, ReadMazeFile(file)));
  const std::uint64_t seed = options.seed ? *options.seed : ClockSeed();
  // Said only where the seed matters and the user did not choose it, as it is then needed to
  // generate the same mazes again.
  if (options.generate > 0 && !options.seed && !options.quiet &&
      options.format != TOutputFormat::Text)
    Say("seeds from " + std::to_string(seed) + " (repeat with --seed " + std::to_string(seed) +
        ")");

  TLeagueHeader header;
  header.version = SKITTERUN_VERSION;
  // The fingerprint is taken from the maze as read and formatted again, so two files that give the
  // same grid agree even if their bytes differ.
  for (const TMazeSource& maze : loaded)
    header.files.push_back({maze.file, Fingerprint(FormatMaze(maze.grid))});
  header.generate = options.generate;
  header.densities = options.densities;
  if (options.generate > 0) header.seed = seed;
  header.maxTurns = options.maxTurns;
  header.decisionLimitUs = options.decisionLimit.count();
  header.timeLimitUs = options.timeLimit.count();
  header.shard = options.shard;
  header.folder = options.league;
  if (SandboxedRun(options)) {
    header.sandboxed = "yes";
    header.memoryLimitMb = options.memoryLimitMb;
  }

  // This list, the readable files and the header's brains grow together, so one index serves all
  // three. A skipped library must be added to none of them.
  std::vector<std::filesystem::path> bound;
  // Per bound brain, what its workers may read.
  std::vector<std::vector<std::filesystem::path>> readable;
  for (const std::filesystem::path& file : files) {
    if (TInterruptCatcher::Caught()) break;
    std::vector<std::filesystem::path> own = LeagueReadable(file, files);
    const TChecked checked = CheckLeagueBrain(options, file, own);
    if (!checked.name) {
      header.skipped.emplace_back(file.filename().string(), checked.problem);
      continue;
    }
    header.brains.push_back({file.filename().string(), *checked.name, FileSha256(file)});
    bound.push_back(file);
    readable.push_back(std::move(own));
  }
  if (const int signal = TInterruptCatcher::Caught()) {
    Say("stopped by SIG" + std::string(sigabbrev_np(signal)) + " before the first race");
    return ExitInterrupted;
  }
  // One brain alone is a submission to merge into a league; left with one, a league is none.
  if (bound.empty() || (bound.size() < 2 && !header.skipped.empty())) {
    // A folder with a single library that binds gets past this test, because nothing was skipped.
    // Two libraries of which one fails do not.
    std::string text = "A league needs two brains that can be bound; " +
                       std::to_string(bound.size()) + " of the " + std::to_string(files.size()) +
                       " brain libraries in " + options.league + " can.";
    for (const auto& [file, why] : header.skipped) text += "\n  " + why;
    Say(text);
    return 1;
  }
  if (!options.quiet) {
    for (const auto& [file, why] : header.skipped) Say("left out of the league: " + why);
  }

  TLeagueResults results(header);
  const std::uint64_t mazes = results.Mazes();
  // A shard is written from 1, the mazes here count from 0. Without a shard the league starts at
  // maze 0 and takes each one.
  const std::uint64_t first = options.shard ? options.shard->first - 1 : 0;
  const std::uint64_t step = options.shard ? options.shard->second : 1;
  // Rounds up the number of mazes in the shard. Shard 2 of 3 over 10 mazes has first 1 and step 3,
  // so (10 - 1 + 2) / 3 gives 3 mazes: 1, 4 and 7. The test keeps the unsigned subtraction from
  // wrapping when the shard starts past the last maze.
  const std::uint64_t count = first < mazes ? (mazes - first + step - 1) / step : 0;
  // More workers than mazes would stand idle, so 8 cores and 3 mazes make 3 workers. An empty
  // shard still gets one, as the pool's settings need a number.
  const int jobs = static_cast<int>(std::max<std::uint64_t>(
      1, std::min<std::uint64_t>(options.jobs > 0 ? options.jobs : CoreCount(), count)));
  const TRaceLimits limits{options.decisionLimit, options.timeLimit};
  const auto job = [&](std::uint64_t maze) {
    TRaceJob trials;
    trials.race = maze + 1;
    // The mazes from files come first and the generated ones follow. The density is dereferenced
    // unchecked, which relies on the header giving one for each index past the files.
    trials.maze = maze < loaded.size()
                      ? loaded[maze]
                      : TMazeSource::Generated(header.MazeSeed(maze), *header.MazeDensity(maze));
    trials.maxTurns = options.maxTurns;
    trials.timeLimitUs = static_cast<std::uint64_t>(options.timeLimit.count());
    return trials;
  };

  TOutputStream out(STDOUT_FILENO, "standard output");
  WriteHead(options, header, out);
  TProgressBar progress(count * bound.size(), !options.quiet && isatty(STDERR_FILENO));
  std::uint64_t delivered = 0;
  const auto started = std::chrono::steady_clock::now();
  std::optional<std::string> failure;
  try {
    // The brains race one after another, each with a pool of its own, so a worker has a single
    // library loaded and may read only that brain's files.
    for (std::size_t brain = 0; brain < bound.size(); ++brain) {
      const std::filesystem::path& file = bound[brain];
      const std::string name = file.filename().string();
      std::unique_ptr<TLibraryBrain> library;  // in each worker, its one brain
      TWorkerPool::TSettings settings =
          BrainPoolSettings(options, file, jobs, TrialsTimeLimit(options.timeLimit));
      settings.tick = [&] {
        progress.Show(delivered);
        if (TInterruptCatcher::Caught()) throw TInterrupted();
      };
      // After a failure the job's text is decoded and RetryWithout makes a job that leaves out the
      // ant at fault. If it makes none, the failure stands.
      settings.retry = [&](std::uint64_t, const std::string& text,
                           const TJobFailure& failed) -> std::optional<std::string> {
        const TRaceJob before = DecodeJob(text);
        auto again = RetryWithout(before, failed, limits);
        if (!again) return std::nullopt;
        // Retiring the one ant ends its trial there; the other five trials run whole.
        again->lastTurn = before.lastTurn;
        return EncodeJob(*again);
      };
      TWorkerPool pool(
          std::move(settings),
          [&](TWorkerStatus& status) {
            IgnoreInterrupts();
            EnterLeagueSandbox(options, readable[brain], status);
            library = BindLeagueBrain(file, status);
          },
          [&](const std::string& text, TWorkerStatus& status) {
            return EncodeOutcome(RunTimeTrials(DecodeJob(text), *library, status));
          });
      // Counts the jobs handed out for this brain alone, while delivered counts the results that
      // came back for all brains.
      std::uint64_t taken = 0;
      pool.Run(
          [&]() -> std::optional<std::string> {
            if (taken == count) return std::nullopt;
            // The old value of taken picks the maze. The result callback repeats this formula from
            // the job's number, so the two must change together.
            return EncodeJob(job(first + taken++ * step));
          },
          [&](std::uint64_t number, TJobResult result) {
            // Thrown before the result is stored or counted, so the number of trials reported
            // matches the courses written.
            if (TInterruptCatcher::Caught()) throw TInterrupted();
            const std::uint64_t maze = first + number * step;
            // A job without an answer still gives an outcome, made from the failure, so its
            // courses count against the brain instead of missing from the table.
            const TRaceOutcome outcome = result.answer
                                             ? DecodeOutcome(*result.answer)
                                             : LostRaceOutcome(maze + 1, result.failure, limits);
            TakeTrials(outcome, name, brain, maze, results);
            // Written at once, so that a league stopped halfway has its finished courses on the
            // output.
            WriteCourses(options, results, brain, maze, out);
            ++delivered;
            progress.Show(delivered);
          });
    }
  } catch (const TInterrupted&) {
  } catch (const TFileError& e) {
    // Only kept for now: the progress bar has to be wiped before the message is shown.
    failure = e.what();
  } catch (const TPoolError& e) {
    failure = e.what();
  }
  progress.Wipe();
  TLeagueFacts facts;
  facts.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  facts.jobs = jobs;
  facts.trials = delivered * SlotCount;
  facts.sandbox = header.SandboxLine();
  // Asks for the signal itself and not whether TInterrupted was thrown, so one that came after the
  // last result also ends the league without a table.
  if (const int signal = TInterruptCatcher::Caught()) {
    // An output that has already failed is not flushed again, as that could raise an error outside
    // the try block.
    if (!out.Failed()) out.Flush();
    Say("stopped by SIG" + std::string(sigabbrev_np(signal)) + " after " +
        std::to_string(delivered * SlotCount) + " of " +
        std::to_string(count * bound.size() * SlotCount) + " time trials");
    return ExitInterrupted;
  }
  if (!failure) {
    try {
      FinishLeague(options, results, facts, out, page);
    } catch (const TFileError& e) {
      failure = e.what();
    }
  }
  if (failure) {
    Say(*failure);
    return 1;
  }
  return 0;
}

namespace {

// A result file's first line, read ahead of the rest, and a reader that gives it back first.
struct TPeeked {
  std::string first;
  TLineReader::TRead read;
};

// Reads until the first line is whole, the limit is reached or the input ends. The bytes taken are
// kept, and the new reader hands them out before it goes on with the old one.
TPeeked Peek(TLineReader::TRead read) {
  // The text and the position are shared, so copies of the reader continue from the same place
  // instead of each starting over.
  auto head = std::make_shared<std::string>();
  char chunk[4096];
  while (head->find('\n') == std::string::npos && head->size() < MostResultLine) {
    const std::size_t got = read(chunk, sizeof chunk);
    if (got == 0) break;
    head->append(chunk, got);
  }
  TPeeked peeked;
  peeked.first = head->substr(0, head->find('\n'));
  auto at = std::make_shared<std::size_t>(0);
  peeked.read = [head, at, read](char* into, std::size_t most) -> std::size_t {
    if (*at < head->size()) {
      // With 4096 bytes kept and room for 3000, the first call gives 3000, the second 1096, and
      // the third goes to the file. One call never mixes the two, and a short count is not the
      // end.
      const std::size_t n = std::min(most, head->size() - *at);
      head->copy(into, n, *at);
      *at += n;
      return n;
    }
    return read(into, most);
  };
  return peeked;
}

// Text that is no JSON, such as a CSV heading, is an answer of no here and not an error.
bool IsLeagueLine(const std::string& line) {
  try {
    const TJson value = ParseJson(line);
    return value.Kind() == TJson::TKind::Object && value.Find("league");
  } catch (const TJsonError&) {
    return false;
  }
}

struct TLeagueFile {
  std::string name;
  std::unique_ptr<TLineReader> lines;
  TLeagueHeader header;
  // The number of the line read last, for messages. It starts at 1 because MergeResultFiles reads
  // the header line before MergeLeague goes on.
  std::uint64_t line = 1;
};

[[noreturn]] void RefuseLine(const TLeagueFile& file, const std::string& why) {
  throw TUsageError(file.name + ", line " + std::to_string(file.line) +
                    ": not a line of a league's results: " + why);
}

// The brains of the merged league, and for each file which of its brains it gives.
struct TLeagueBrains {
  std::vector<TLeagueBrain> brains;  // by file name
  // Per file, per brain of its header, the merged brain's index; none: superseded.
  std::vector<std::vector<std::optional<std::size_t>>> from;
};

// Goes through the files twice: first to settle which version of each brain is kept, then to map
// each file's brains to the merged ones. The map's order sorts the merged brains by file name.
TLeagueBrains MergedBrains(const std::vector<TLeagueFile>& files,
                           const std::vector<std::string>& replace) {
  // The version of each file name that the merge keeps: the only one, or a replaced one's last.
  std::map<std::string, TLeagueBrain> kept;
  for (const TLeagueFile& file : files) {
    for (const TLeagueBrain& brain : file.header.brains) {
      // For a name seen before, emplace changes nothing and gives the entry already kept, which
      // the SHA-256 is then compared with.
      auto [at, fresh] = kept.emplace(brain.file, brain);
      if (fresh || at->second.sha256 == brain.sha256) continue;
      if (std::find(replace.begin(), replace.end(), brain.file) == replace.end()) {
        throw TUsageError(file.name + " races another " + brain.file + " than " +
                          files.front().name + " or a file before it (SHA-256 " + brain.sha256 +
                          ", not " + at->second.sha256 +
                          "): to keep the later one, add --replace " + brain.file);
      }
      // The later version wins. If three files race versions A, B and A again, A is kept in the
      // end, the courses of the first and third count and those of the second are superseded.
      at->second = brain;
    }
  }
  for (const std::string& name : replace) {
    // A name that no file races is refused, so a misspelt one does not pass unnoticed.
    if (!kept.contains(name))
      throw TUsageError("--replace " + name + ": no file merged races a brain of that name");
  }
  TLeagueBrains merged;
  std::map<std::string, std::size_t> index;
  for (const auto& [name, brain] : kept) {
    index[name] = merged.brains.size();
    merged.brains.push_back(brain);
  }
  for (const TLeagueFile& file : files) {
    std::vector<std::optional<std::size_t>>& from = merged.from.emplace_back();
    for (const TLeagueBrain& brain : file.header.brains) {
      const std::size_t i = index.at(brain.file);
      from.push_back(merged.brains[i].sha256 == brain.sha256 ? std::optional(i) : std::nullopt);
    }
  }
  return merged;
}

int MergeLeague(const TRunOptions& options, std::vector<TLeagueFile> files, TOutputStream& out,
                const std::string& command) {
  // Comparing each file with the first is enough, since the merged header starts as a copy of that
  // one.
  for (const TLeagueFile& file : files) {
    if (const auto mismatch = files.front().header.Mismatch(file.header))
      throw TUsageError(file.name + " is not of the league " + files.front().name +
                        " is: " + *mismatch);
  }
  std::vector<TInputFile> inputs;
  for (const TLeagueFile& file : files) inputs.push_back({file.name, "a file this merge reads"});
  RefuseClashes(options, inputs);
  const TLeagueBrains brains = MergedBrains(files, options.replace);
  const TLeaguePage page(options.report, command);
  TLeagueHeader header = files.front().header;
  for (const TLeagueFile& file : files) header.MergeSandbox(file.header);
  header.shard.reset();
  header.brains = brains.brains;
  // Left out wherever no file raced it.
  header.skipped.clear();
  // A brain skipped in several files is listed once, with the reason given by the first of them.
  std::set<std::string> skippedNames;
  for (const TLeagueFile& file : files) {
    for (const auto& skipped : file.header.skipped) {
      const bool raced =
          std::any_of(header.brains.begin(), header.brains.end(),
                      [&](const TLeagueBrain& b) { return b.file == skipped.first; });
      if (!raced && skippedNames.insert(skipped.first).second) header.skipped.push_back(skipped);
    }
  }
  std::sort(header.skipped.begin(), header.skipped.end());
  TLeagueResults results(header);
  for (std::size_t f = 0; f < files.size(); ++f) {
    TLeagueFile& file = files[f];
    // The file's own brains, for its lines; the merged league's index of each.
    TLeagueResults own(file.header);
    for (;;) {
      std::string_view got;
      const TLineReader::TLine read = file.lines->Next(got, MostResultLine);
      if (read == TLineReader::TLine::End) break;
      ++file.line;
      // The message spells out the limit, so it has to be changed along with MostResultLine.
      if (read == TLineReader::TLine::Long) RefuseLine(file, "longer than 16 MiB");
      TJson value;
      try {
        value = ParseJson(got);
      } catch (const TJsonError& e) {
        RefuseLine(file, e.what());
      }
      if (value.Kind() != TJson::TKind::Object) RefuseLine(file, "not an object");
      if (value.Find("table")) continue;  // made again from the courses
      try {
        const std::string& brainFile = value.At("brain").String();
        std::size_t b = 0;
        while (b < file.header.brains.size() && file.header.brains[b].file != brainFile) ++b;
        if (b == file.header.brains.size())
          RefuseLine(file, "no brain " + brainFile + " in its league");
        // Comes before the test for a superseded brain, so lines that are not used have to be
        // readable as well.
        ReadCourseLine(value, own);
        const std::optional<std::size_t> into = brains.from[f][b];
        if (!into) continue;
        // The lines count mazes from 1 and start blocks from DefaultStartX, while the results
        // index both from 0.
        const std::uint64_t maze = value.At("mazeNumber").UInt() - 1;
        const int start = static_cast<int>(value.At("start").Int() - DefaultStartX);
        // A course given twice is refused rather than overwritten, so naming the same file twice
        // or merging overlapping shards cannot pass.
        if (results.Has(*into, maze, start))
          throw TUsageError(file.name + " has course " + header.MazeLabel(maze) + " of " +
                            brainFile + " from start block " +
                            std::to_string(start + DefaultStartX) +
                            ", which an earlier file has too");
        results.Set(*into, maze, start, own.Get(b, maze, start));
      } catch (const TJsonError& e) {
        RefuseLine(file, e.what());
      }
    }
  }
  // Two versions of one brain count as one here, since only the kept version has an index.
  if (results.Brains() < 2)
    throw TUsageError("the files merged race one brain: a league needs two");
  // Nothing is written until all files have been read and accepted, so a refused merge leaves no
  // partial results on the output.
  WriteHead(options, header, out);
  if (options.format != TOutputFormat::Text) {
    for (std::size_t b = 0; b < results.Brains(); ++b) {
      for (std::uint64_t maze = 0; maze < results.Mazes(); ++maze)
        WriteCourses(options, results, b, maze, out);
    }
  }
  TLeagueFacts facts;
  facts.merged = files.size();
  facts.sandbox = header.SandboxLine();
  FinishLeague(options, results, facts, out, page);
  return 0;
}

}  // namespace

// The first file decides what kind of merge this is, and the others have to be of that kind.
// Peeking lets the files be read from the start again even where they cannot be rewound.
int MergeResultFiles(const TRunOptions& options, TOutputStream& out, const TMergeReport& report) {
  std::vector<TPeeked> peeked;
  for (const std::string& name : options.merge) peeked.push_back(Peek(OpenResultRead(name)));
  if (IsLeagueLine(peeked.front().first)) {
    std::vector<TLeagueFile> files;
    for (std::size_t i = 0; i < peeked.size(); ++i) {
      TLeagueFile& file = files.emplace_back();
      file.name = options.merge[i];
      file.lines = std::make_unique<TLineReader>(std::move(peeked[i].read));
      std::string_view first;
      // Takes the header line off the reader, so that MergeLeague starts with the first course.
      file.lines->Next(first, MostResultLine);
      try {
        const TJson value = ParseJson(first);
        // The kind is tested first, so a line that is valid JSON but no object gets the message
        // about mixed files.
        const TJson* league = value.Kind() == TJson::TKind::Object ? value.Find("league") : nullptr;
        if (!league)
          throw TUsageError(file.name + " is not a league's results, as " + files.front().name +
                            " is");
        file.header = TLeagueHeader::FromJson(*league);
      } catch (const TJsonError& e) {
        RefuseLine(file, e.what());
      }
    }
    return MergeLeague(options, std::move(files), out, report.command);
  }
  // Of the two options --replace is named first when both were given.
  if (!options.replace.empty() || !options.pairs.empty())
    throw TUsageError(std::string(options.replace.empty() ? "--pairs" : "--replace") +
                      " applies to the files of a league only");
  std::vector<std::unique_ptr<TResultFile>> files;
  for (std::size_t i = 0; i < peeked.size(); ++i)
    files.push_back(std::make_unique<TResultFile>(options.merge[i], std::move(peeked[i].read)));
  return MergeResults(std::move(files), options.format, out, report);
}

}  // namespace skitterun
