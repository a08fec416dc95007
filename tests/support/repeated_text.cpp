/*
 * Builds a long text by appending, with the full length reserved first to avoid reallocation.
 */
#include "tests/support/repeated_text.h"

namespace player {

std::string repeat(std::string_view piece, std::size_t times) {
  std::string text;
  text.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

}  // namespace player
