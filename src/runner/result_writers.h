#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "options.h"
#include "output.h"
#include "race_outcome.h"
#include "statistics.h"
#include "summary_tables.h"

namespace skitterun {

inline constexpr std::string_view CsvHeader =
    "race,maze,slot,brain,name,arrived,turn,order,invalid,crash,fewest,start\n";
inline constexpr std::string_view TraceHeader =
    "race,turn,slot,question,answer,x,y,heading,fewest\n";

// One decision as a row of the trace. The answer is the character when it is printable ASCII and
// no digit (quoted as CSV quotes any field), else "\x07"-style, so that "7" and 7 differ. `fewest`:
// the advances from the block after the answer to the exit, 0 once home, empty when cut off.
void AppendTraceRow(std::string& out, std::uint64_t race, std::int32_t turn, int slot,
                    bool facingWall, std::uint8_t answer, std::int32_t x, std::int32_t y,
                    TDirection heading, std::optional<std::int32_t> fewest);

// Takes each race's outcome in race order, and the sets once the run is over.
class TResultWriter {
 public:
  virtual ~TResultWriter() = default;
  void Race(const TRaceOutcome& outcome, const TMazeSource& maze) { Race(outcome, maze, {}); }
  // `line`: the race's JSON line as a run wrote it, for a merge to pass on unchanged.
  virtual void Race(const TRaceOutcome& outcome, const TMazeSource& maze,
                    std::string_view line) = 0;
  // The text format's summary, JSON's summary line; CSV has nothing left to say.
  virtual void Finish(const TRunFacts&, const std::vector<const TMazeSetStats*>&,
                      const TCrashLog&) {}
};

// `header`: the JSON format's first line (TRunHeader::Line), written with the first race.
std::unique_ptr<TResultWriter> MakeResultWriter(TOutputFormat format, TOutputStream& out,
                                                std::string header = {});

}  // namespace skitterun
