/*
 * Checks whether a text is a reader path and turns typed input into one. parseReaderPath cuts the
 * text at its first "?", matches the part before it against the compiled pattern, and accepts a
 * query only on a search path. target reduces an address, a path or search words to a candidate
 * path and returns it only if the same parse accepts it.
 */
#include "address/reader_path.h"

#include <re2/re2.h>

#include "address/plain_text.h"
#include "ground/build_constants.h"
#include "ground/percent_coding.h"

namespace player {

namespace {

constexpr std::size_t maxSearchCharacters = 100;

bool isSearchPath(std::string_view pathPart) {
  return pathPart == "/search" || pathPart.starts_with("/search/");
}

}  // namespace

const re2::RE2& pathPattern() {
  static const re2::RE2 pattern(
      "^(/|/search(?:/[1-9][0-9]{0,5})?|/pages(?:/[1-9][0-9]{0,5})?|"
      "/guestbook(?:/page/[1-9][0-9]{0,5}|/[a-f0-9]{32})?|/page/[a-f0-9]{64}|"
      "/sites/[a-f0-9]{32})$");
  return pattern;
}

const std::string& readerAddressPrefix() {
  static const std::string prefix = "ssh://" + std::string(ReaderEndpoint);
  return prefix;
}

std::optional<parsedReaderPath> parseReaderPath(std::string_view text) {
  // Size and characters first, so no more than 4096 checked bytes ever reach
  // the pattern.
  if (text.empty() || text.size() > maxReaderPathBytes) return std::nullopt;
  if (!plainReaderText(text, lineFeeds::refused)) return std::nullopt;
  if (text.find_first_of("\\# ") != std::string_view::npos) return std::nullopt;

  // As an HTTP request target: origin form only, and the path must stand as
  // itself, without percent escapes.
  if (text.front() != '/') return std::nullopt;
  // Without a "?" this is npos: pathPart is then the whole text, and the test for a bare trailing
  // "?" cannot match, since text is not empty here.
  const auto question = text.find('?');
  const std::string_view pathPart = text.substr(0, question);
  const std::string_view queryPart =
      question == std::string_view::npos ? std::string_view{} : text.substr(question + 1);
  if (question == text.size() - 1) return std::nullopt;
  if (pathPart.find('%') != std::string_view::npos) return std::nullopt;

  if (!re2::RE2::FullMatch(re2::StringPiece(pathPart.data(), pathPart.size()), pathPattern())) {
    return std::nullopt;
  }
  if (queryPart.empty()) return parsedReaderPath{std::string(pathPart), {}};

  if (!isSearchPath(pathPart)) return std::nullopt;
  if (!queryPart.starts_with("q=")) return std::nullopt;
  if (queryPart.find_first_of("&;+") != std::string_view::npos) return std::nullopt;
  const auto search = queryComponentDecode(queryPart.substr(2));
  if (!search) return std::nullopt;
  // Escapes such as %0A were plain ASCII to the first check, so the rule runs again on the decoded
  // text. It also establishes the valid UTF-8 that codePointCount needs.
  if (!plainReaderText(*search, lineFeeds::refused)) return std::nullopt;
  if (codePointCount(*search) > maxSearchCharacters) return std::nullopt;
  // Only the one canonical spelling of a search is a reader path.
  if (queryPart.substr(2) != canonicalSearchEncoding(*search)) return std::nullopt;
  return parsedReaderPath{std::string(pathPart), std::string(queryPart)};
}

bool validPath(std::string_view text) { return parseReaderPath(text).has_value(); }

std::optional<std::string> target(std::string_view typed) {
  std::string_view text = trimWhiteSpace(typed);
  const std::string& prefix = readerAddressPrefix();
  // The prefix is cut only where "/" follows it; a longer host name that begins the same keeps its
  // "://" and is refused below.
  if (text.starts_with(prefix) && text.substr(prefix.size()).starts_with('/')) {
    text.remove_prefix(prefix.size());
  }
  std::string path;
  if (!text.empty() && text.front() == '/') {
    path = std::string(text);
  } else if (text.empty() || text.find("://") != std::string_view::npos) {
    return std::nullopt;
  } else {
    // More than 100 code points of search words fail in validPath, not here.
    path = "/search?q=" + canonicalSearchEncoding(text);
  }
  if (!validPath(path)) return std::nullopt;
  return path;
}

}  // namespace player
