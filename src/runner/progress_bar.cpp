/*
 * Draws a one-line bar on standard error, each time rewriting the same line from its start. Show
 * drops calls that come too early or too close together, and Wipe clears the line only when one
 * was drawn since the last wipe.
 */
#include "progress_bar.h"

#include <unistd.h>

#include <string>

#include "summary_tables.h"

namespace skitterun {

TProgressBar::TProgressBar(std::uint64_t total, bool shown) : total_(total), shown_(shown) {}

void TProgressBar::Show(std::uint64_t done) {
  if (!shown_ || total_ == 0) return;
  const TClock::time_point now = TClock::now();
  if (now - start_ < std::chrono::milliseconds(500) || now - last_ < std::chrono::milliseconds(100))
    return;
  last_ = now;
  constexpr int Width = 30;
  const double part = static_cast<double>(done) / static_cast<double>(total_);
  // With 45 of 90 done, part is 0.5 and the bar shows 15 '#' and 15 '.'. Relies on done not
  // exceeding total_, as the dots' count must not go negative.
  const int filled = static_cast<int>(part * Width);
  const double seconds = std::chrono::duration<double>(now - start_).count();
  std::string line = "\r[" + std::string(static_cast<std::size_t>(filled), '#') +
                     std::string(static_cast<std::size_t>(Width - filled), '.') + "] " +
                     std::to_string(done) + "/" + std::to_string(total_) + " races, " +
                     Fixed(seconds, 0) + " s";
  // Elapsed time scaled by the share still to do: 10 s at a quarter done gives 10 * 0.75 / 0.25 =
  // 30 s. With nothing done it would divide by zero.
  if (done > 0) line += ", " + Fixed(seconds * (1 - part) / part, 0) + " s left";
  // Erases what a longer earlier line left to the right.
  line += "\x1b[K";
  if (::write(STDERR_FILENO, line.data(), line.size()) > 0) drawn_ = true;
}

void TProgressBar::Wipe() {
  if (!drawn_) return;
  drawn_ = false;
  static constexpr char Clear[] = "\r\x1b[K";
  if (::write(STDERR_FILENO, Clear, sizeof Clear - 1) < 0) {
    // Nothing to be done about a terminal that went away.
  }
}

}  // namespace skitterun
