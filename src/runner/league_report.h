#pragma once

// The report page of a league (--report with --league, or with --merge of a league's files): its
// table, the pairwise matrix, the tables per density, each brain's turns, worst courses and faults.

#include <string>

#include "league_results.h"
#include "league_table.h"
#include "report_page.h"

namespace skitterun {

// The most fault texts the page lists; the rest are counted.
inline constexpr std::size_t MostFaultsShown = 200;

std::string LeagueReportPage(const TReportHead& head, const TLeagueResults& results,
                             const TLeagueTable& table);

}  // namespace skitterun
