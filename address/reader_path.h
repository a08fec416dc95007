#pragma once
// The grammar of reader paths, and the turning of what a user types into one.
// All functions are pure and safe to call from any thread.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// A search path holds its text in the canonical search encoding.
#include "ground/percent_coding.h"

namespace re2 {
class RE2;
}

namespace player {

// The compiled path pattern. main builds it before reading the command line;
// it is only read afterwards.
const re2::RE2& pathPattern();

// "ssh://" and the reader endpoint, without a trailing "/". The display form
// of a reader address is this prefix followed by the reader path.
const std::string& readerAddressPrefix();

// The longest reader path, in bytes; a link's target may be no longer either.
inline constexpr std::size_t maxReaderPathBytes = 4096;

struct parsedReaderPath {
  std::string pathPart;   // before the first "?"
  std::string queryPart;  // after it; empty, or "q=" and a canonical search
};

// The full check of a reader path; nothing on refusal.
std::optional<parsedReaderPath> parseReaderPath(std::string_view text);

bool validPath(std::string_view text);

// A reader path, a full reader address or search words to a checked reader
// path; nothing when the input names no public reader page.
std::optional<std::string> target(std::string_view typed);

}  // namespace player
