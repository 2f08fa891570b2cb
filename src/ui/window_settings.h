#pragma once

// The window's own settings, each named once here.

#include <chrono>

namespace skitterun {

// How long a brain may think over one call before the window offers "Stop Brain".
inline constexpr std::chrono::milliseconds ThinkingDelay{3000};

}  // namespace skitterun
