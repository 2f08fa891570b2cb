#pragma once

#include <cstdint>
#include <string>

namespace skitterun {

// One slot's brain. Abstract so tests and the race can use in-process doubles.
class TBrain {
 public:
  virtual ~TBrain() = default;
  virtual std::string Reset() = 0;  // the decoded display name, UTF-8
  virtual std::uint8_t YouAreFacingAWall() = 0;
  virtual std::uint8_t YouAreNotFacingAWall() = 0;
};

}  // namespace skitterun
