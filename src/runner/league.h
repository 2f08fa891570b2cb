#pragma once

// skitterun-race --league: every brain in a folder raced alone on the same courses, and ranked.

#include <string>

#include "merge.h"
#include "options.h"
#include "output.h"

namespace skitterun {

// Races the league of `options.league`, `command` being its command line for the page of --report;
// returns the exit status (0 done, 1 a file could not be
// used or fewer than two brains bound, 130 stopped). Raises TUsageError for a run that must not
// start.
int RunLeague(const TRunOptions& options, const std::string& command = {});

// What the sandboxed worker of league brain `brain` may read besides the system's libraries: the
// entries of its folder whose name is its stem ("Blue" for Blue.so, a folder) or starts with the
// stem and a dot (Blue.so, Blue.net), and the targets of those that are links. `brains`, the
// league's libraries, keep their own: Blue.x.so's Blue.x.net is not Blue.so's.
std::vector<std::filesystem::path> LeagueReadable(const std::filesystem::path& brain,
                                                  const std::vector<std::filesystem::path>& brains);

// --merge: the files of a league (shards, or leagues of other brains on the same courses) into
// the league's table, or the JSON results of runs as MergeResults merges them. Returns the exit
// status; raises TUsageError for files that do not belong together. `report` is for the runs'
// results.
int MergeResultFiles(const TRunOptions& options, TOutputStream& out,
                     const TMergeReport& report = {});

}  // namespace skitterun
