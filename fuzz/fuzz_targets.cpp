/*
 * Keeps the table that pairs each target's name with its body; being static, it outlives every
 * span handed out over it.
 */
#include "fuzz/fuzz_targets.h"

#include <array>

namespace player {

std::span<const fuzzTarget> fuzzTargets() {
  static constexpr std::array<fuzzTarget, 6> targets{{
      {"reader_document", fuzzReaderDocument},
      {"page_markup", fuzzPageMarkup},
      {"reader_path", fuzzReaderPath},
      {"command_line", fuzzCommandLine},
      {"request_handler", fuzzRequestHandler},
      {"page_template", fuzzPageTemplate},
  }};
  return targets;
}

}  // namespace player
