#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "output.h"

namespace skitterun {

// --check: binds each slot's brain in a worker of its own, resets it once, and writes a line per
// slot: the file, whether its three entry points resolved, and the name it gave. A brain that
// crashes or hangs in its Reset is reported like any other fault: loading and Reset each within
// `decisionLimit`; with `sandbox`, in a sandboxed worker with that memory limit in MiB. Returns the
// exit status: 0 when all six are usable.
int CheckBrains(const std::vector<std::filesystem::path>& folders, TOutputStream& out,
                std::chrono::microseconds decisionLimit,
                std::optional<std::uint64_t> sandbox = std::nullopt);

}  // namespace skitterun
