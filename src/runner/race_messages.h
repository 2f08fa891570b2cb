#pragma once

// The messages between the runner and its workers: a job out, its outcome back.

#include <string>
#include <string_view>

#include "race_outcome.h"

namespace skitterun {

// Raise TWireError when the text is cut short.
std::string EncodeJob(const TRaceJob& job);
TRaceJob DecodeJob(std::string_view text);
std::string EncodeOutcome(const TRaceOutcome& outcome);
TRaceOutcome DecodeOutcome(std::string_view text);

}  // namespace skitterun
