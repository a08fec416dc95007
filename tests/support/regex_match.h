#pragma once
// A whole text against a POSIX extended regular expression, alike on every
// platform: GoogleTest's MatchesRegex on Windows knows only a small subset
// (no brackets, no counts).
//
//   EXPECT_THAT(ran.standardError, matchesWhole("[0-9/]{10} [0-9:]{8} .*\n"));
#include <gmock/gmock.h>

#include <regex>
#include <string>

namespace player {

MATCHER_P(matchesWhole, pattern, "matches the regular expression " + ::testing::PrintToString(std::string(pattern))) {
  return std::regex_match(std::string(arg), std::regex(std::string(pattern), std::regex::extended));
}

}  // namespace player
