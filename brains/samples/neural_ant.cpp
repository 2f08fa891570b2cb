// The Neural Ant lets a tiny neural network choose its way. For every way out of its block that is
// not known to be a wall, the network reads five inputs (see NeuralAnt.net) through one hidden
// layer of rectified units and gives a score; the ant turns to the best-scored way and goes there,
// choosing again once it has stepped or found a wall. The weights come from a text file beside the
// library with the library's name and the extension .net (Blue.net beside Blue.so), read at every
// Reset so that an edited file races from the next start; without a readable file the built-in
// weights below are used. They send the ant to its least visited neighbour, which explores the
// whole maze in the end; among equals they prefer a block known to be open over one not yet seen
// (it may be a wall), then North and East, then fewer turns.
#include <dlfcn.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <locale>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ant_map.h"

namespace {

constexpr int Inputs = 5;  // unseen, visits, leads North, leads East, quarter turns
constexpr int MaxHidden = 64;

struct TNetwork {
  int hidden = 0;
  std::vector<double> hiddenWeights;  // per hidden unit: Inputs weights, then a bias
  std::vector<double> outputWeights;  // per hidden unit a weight, then a bias

  double Score(const std::array<double, Inputs>& input) const {
    double score = outputWeights.back();
    for (int h = 0; h < hidden; ++h) {
      const double* w = &hiddenWeights[static_cast<std::size_t>(h * (Inputs + 1))];
      double sum = w[Inputs];
      for (int i = 0; i < Inputs; ++i) sum += w[i] * input[static_cast<std::size_t>(i)];
      score += outputWeights[static_cast<std::size_t>(h)] * (sum > 0 ? sum : 0);
    }
    return score;
  }
};

// Each hidden unit passes on one input; the output weighs them.
const TNetwork BuiltIn{4,
                       {1, 0, 0, 0, 0, 0,   // unseen
                        0, 1, 0, 0, 0, 0,   // visits
                        0, 0, 1, 1, 0, 0,   // North or East
                        0, 0, 0, 0, 1, 0},  // turns
                       {-0.5, -2, 0.5, -0.3, 0}};

// A network file: numbers separated by white space, '#' to the end of a line is a comment.
std::optional<TNetwork> ReadNetwork(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) return std::nullopt;
  std::string text, line;
  while (std::getline(in, line)) text += line.substr(0, line.find('#')) + "\n";
  std::istringstream numbers(text);
  numbers.imbue(std::locale::classic());
  int inputs = 0;
  TNetwork network;
  if (!(numbers >> inputs >> network.hidden) || inputs != Inputs || network.hidden < 1 ||
      network.hidden > MaxHidden) {
    return std::nullopt;
  }
  network.hiddenWeights.resize(static_cast<std::size_t>(network.hidden * (Inputs + 1)));
  network.outputWeights.resize(static_cast<std::size_t>(network.hidden + 1));
  for (double& w : network.hiddenWeights) numbers >> w;
  for (double& w : network.outputWeights) numbers >> w;
  std::string rest;
  if (!numbers || numbers >> rest) return std::nullopt;  // too few numbers, or too many
  return network;
}

std::filesystem::path OwnFile() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&Reset), &info) || !info.dli_fname) return {};
  return info.dli_fname;
}

sample::TAntMap map;
TNetwork network = BuiltIn;
int chosen = -1;  // the way the ant is turning to, or -1 when it must choose

int Choose() {
  int best = -1;
  double bestScore = 0;
  for (int way = 0; way < 4; ++way) {
    const auto w = static_cast<std::size_t>(way);
    const int x = map.X() + sample::StepX[w];
    const int y = map.Y() + sample::StepY[w];
    if (map.At(x, y) == sample::TBlock::Wall) continue;
    const int turns = (way - map.Heading() + 4) % 4 == 2 ? 2 : way == map.Heading() ? 0 : 1;
    const double score =
        network.Score({map.At(x, y) == sample::TBlock::Unknown ? 1.0 : 0.0,
                       static_cast<double>(map.Visits(x, y)), way == sample::North ? 1.0 : 0.0,
                       way == sample::East ? 1.0 : 0.0, static_cast<double>(turns)});
    if (best < 0 || score > bestScore) {
      best = way;
      bestScore = score;
    }
  }
  return best;
}

unsigned char Decide() {
  if (chosen == map.Heading() && map.At(map.AheadX(), map.AheadY()) == sample::TBlock::Wall) {
    chosen = -1;
  }
  if (chosen < 0) chosen = Choose();
  if (chosen < 0) return SKITTERUN_RIGHT;  // walled in on all four sides
  if (chosen != map.Heading()) return sample::TurnToward(map.Heading(), chosen);
  chosen = -1;
  return SKITTERUN_ADVANCE;
}

}  // namespace

void Reset(unsigned char name[SKITTERUN_NAME_SIZE]) {
  map.Reset();
  chosen = -1;
  std::filesystem::path weights = OwnFile();
  std::string source = "built-in";
  if (!weights.empty()) {
    weights.replace_extension(".net");
    const std::optional<TNetwork> read = ReadNetwork(weights);
    if (read) source = weights.filename().string();
    if (!read && std::filesystem::exists(weights))
      source += ", " + weights.filename().string() + " unreadable";
    network = read.value_or(BuiltIn);
  }
  SkitterunSetName(name, ("Neural Ant (" + source + ")").c_str());
}

unsigned char YouAreFacingAWall() {
  return map.Answer(true, Decide);
}

unsigned char YouAreNotFacingAWall() {
  return map.Answer(false, Decide);
}
