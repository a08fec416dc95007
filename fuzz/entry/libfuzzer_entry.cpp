// libFuzzer's entry for one target, named at build time by PLAYER_FUZZ_TARGET.
// A broken property aborts, so libFuzzer keeps the input like any crash.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "fuzz/fuzz_targets.h"

using namespace player;

namespace {

fuzzBody bodyNamed(std::string_view name) {
  for (const fuzzTarget& target : fuzzTargets()) {
    if (target.name == name) return target.body;
  }
  std::fprintf(stderr, "no fuzz target named %s\n", PLAYER_FUZZ_TARGET);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fuzzBody body = bodyNamed(PLAYER_FUZZ_TARGET);
  const outcome held = body(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!held) {
    std::fprintf(stderr, "%s: property broken: %s\n", PLAYER_FUZZ_TARGET, held.error().message.c_str());
    std::abort();
  }
  return 0;
}
