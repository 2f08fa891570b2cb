#pragma once

// A brain that wanders at random from a seed: mostly advancing, now and then turning, and, when
// asked to, now and then answering something that is no answer at all.

#include <array>
#include <cstdint>
#include <random>
#include <string>

#include "race/brain.h"
#include "race/race.h"

namespace skitterun::test {

class TRandomBrain final : public TBrain {
 public:
  explicit TRandomBrain(std::uint32_t seed = 1, int invalidPerMille = 0)
      : seed_(seed), invalidPerMille_(invalidPerMille), random_(seed) {}

  std::string name = "Wanderer";

  std::string Reset() override {
    random_.seed(seed_);
    return name;
  }
  std::uint8_t YouAreFacingAWall() override { return Answer(true); }
  std::uint8_t YouAreNotFacingAWall() override { return Answer(false); }

 private:
  std::uint8_t Answer(bool wall) {
    const auto roll = std::uniform_int_distribution<int>(0, 999)(random_);
    if (roll < invalidPerMille_) return '?';
    if (roll < (wall ? 100 : 600)) return AnswerAdvance;  // at a wall, the turn is lost
    return roll % 2 ? AnswerLeft : AnswerRight;
  }

  std::uint32_t seed_;
  int invalidPerMille_;
  std::mt19937 random_;
};

// Six wanderers, each from a seed of its own.
struct TWanderers {
  explicit TWanderers(std::uint32_t seed, int invalidPerMille = 0)
      : brains{{TRandomBrain(seed, invalidPerMille), TRandomBrain(seed + 1, invalidPerMille),
                TRandomBrain(seed + 2, invalidPerMille), TRandomBrain(seed + 3, invalidPerMille),
                TRandomBrain(seed + 4, invalidPerMille), TRandomBrain(seed + 5, invalidPerMille)}} {
    for (std::size_t i = 0; i < brains.size(); ++i)
      brains[i].name = "Wanderer " + std::to_string(i + 1);
  }
  TBrains Pointers() {
    TBrains p{};
    for (std::size_t i = 0; i < brains.size(); ++i) p[i] = &brains[i];
    return p;
  }
  std::array<TRandomBrain, SlotCount> brains;
};

}  // namespace skitterun::test
