#pragma once
// Structured inputs from the fuzzer's flat bytes. The first byte names the
// separator, the rest is split at it into fields, so that every byte value
// can stand inside a field and a mutation that hits the separator only moves
// a field boundary.
#include <cstddef>
#include <string_view>

namespace player {

class fuzzFields {
 public:
  explicit fuzzFields(std::string_view input);

  // The next field; empty once the input is used up.
  std::string_view text();
  // A number below count (which must not be 0), from the first byte of the
  // next field; 0 when that field is empty.
  std::size_t choice(std::size_t count);
  bool flag() { return choice(2) == 1; }

 private:
  std::string_view rest_;
  char separator_ = '\0';
  bool done_ = false;
};

}  // namespace player
