// Every seed of the fuzz corpora and every input a fuzzer once crashed on
// (fuzz/<target>/corpus/ and fuzz/<target>/regressions/) goes through the
// target's body again, in the normal build and under its sanitizers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "fuzz/fuzz_targets.h"

using namespace player;

// Test names and listings show the target by its name.
void PrintTo(const fuzzTarget& target, std::ostream* out) { *out << target.name; }

namespace {

std::vector<std::filesystem::path> inputsOf(const fuzzTarget& target, std::string_view folder) {
  const auto directory = std::filesystem::path(PLAYER_SOURCE_DIR) / "fuzz" / target.name / folder;
  std::vector<std::filesystem::path> inputs;
  if (!std::filesystem::is_directory(directory)) return inputs;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    if (entry.is_regular_file() && entry.path().filename().string().front() != '.') inputs.push_back(entry.path());
  }
  return inputs;
}

std::string contentsOf(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class fuzzInputs : public ::testing::TestWithParam<fuzzTarget> {};

TEST_P(fuzzInputs, seedsAndKeptCrashesKeepEveryProperty) {
  const fuzzTarget& target = GetParam();
  const auto seeds = inputsOf(target, "corpus");
  EXPECT_FALSE(seeds.empty()) << "no seed corpus for " << target.name;
  auto inputs = seeds;
  const auto regressions = inputsOf(target, "regressions");
  inputs.insert(inputs.end(), regressions.begin(), regressions.end());
  for (const auto& file : inputs) {
    const outcome held = target.body(contentsOf(file));
    EXPECT_TRUE(held) << file.string() << ": " << (held ? "" : held.error().message);
  }
}

INSTANTIATE_TEST_SUITE_P(FuzzRegressions, fuzzInputs, ::testing::ValuesIn(fuzzTargets().begin(), fuzzTargets().end()),
                         [](const ::testing::TestParamInfo<fuzzTarget>& info) { return std::string(info.param.name); });

}  // namespace
