/*
 * Cuts the input into fields on demand, as views into the caller's bytes, which must outlive them.
 * The input ",ab,,c" gives "ab", "" and "c", then empty fields for every further call.
 */
#include "fuzz/fuzz_input.h"

namespace player {

fuzzFields::fuzzFields(std::string_view input) {
  if (input.empty()) {
    done_ = true;
    return;
  }
  separator_ = input.front();
  rest_ = input.substr(1);
}

std::string_view fuzzFields::text() {
  if (done_) return {};
  const auto end = rest_.find(separator_);
  const std::string_view field = rest_.substr(0, end);
  if (end == std::string_view::npos) {
    done_ = true;
    rest_ = {};
  } else {
    rest_ = rest_.substr(end + 1);
  }
  return field;
}

std::size_t fuzzFields::choice(std::size_t count) {
  const std::string_view field = text();
  return field.empty() ? 0 : static_cast<unsigned char>(field.front()) % count;
}

}  // namespace player
