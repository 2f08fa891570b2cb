#pragma once

#include <string>
#include <vector>

#include "options.h"

namespace skitterun {

// The bash completion of skitterun-race for `options`: their names, and for the option before the
// word, what its value may be. It needs nothing but bash itself.
std::string BashCompletion(const std::vector<TRunOption>& options);

}  // namespace skitterun
