#pragma once

#include <stdexcept>
#include <string>

namespace skitterun {

// A program invariant was broken: an index left its range. Raised instead of undefined behaviour;
// it ends the current command or tick like any other error.
class TRangeError : public std::out_of_range {
 public:
  using std::out_of_range::out_of_range;
};

// Integer arithmetic left the 32-bit signed range.
class TOverflowError : public std::overflow_error {
 public:
  using std::overflow_error::overflow_error;
};

// Text that should have been a decimal integer was not one.
class TConvertError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// A file could not be opened, read, written or renamed. The text names the file and gives the
// operating system's reason.
class TFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace skitterun
