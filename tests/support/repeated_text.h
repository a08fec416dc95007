#pragma once
// Long texts for the tests of size limits, made of one piece.
//
//   const std::string title301 = "\"" + repeat("ä", 301) + "\"";
#include <cstddef>
#include <string>
#include <string_view>

namespace player {

// The piece, times times over.
std::string repeat(std::string_view piece, std::size_t times);

}  // namespace player
