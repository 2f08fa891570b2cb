#pragma once

#include <chrono>
#include <cstdint>

namespace skitterun {

// A bar on a terminal's standard error while a long run goes; drawn only after half a second and
// at most ten times a second, wiped before anything else is written there.
class TProgressBar {
 public:
  TProgressBar(std::uint64_t total, bool shown);
  ~TProgressBar() { Wipe(); }
  void Show(std::uint64_t done);
  void Wipe();

 private:
  using TClock = std::chrono::steady_clock;
  std::uint64_t total_;
  bool shown_;
  bool drawn_ = false;
  TClock::time_point start_ = TClock::now();
  TClock::time_point last_{};
};

}  // namespace skitterun
