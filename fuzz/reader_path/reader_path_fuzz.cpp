// Reader addresses arrive from the command line, the terminal, the browser's
// request targets and the links of pages. Whatever passes must be a path of
// the grammar in its one canonical form, and target must never hand on a
// text that validPath refuses.
#include <re2/re2.h>

#include "address/plain_text.h"
#include "address/reader_path.h"
#include "fuzz/fuzz_targets.h"

namespace player {

namespace {

constexpr std::size_t maxPathBytes = 4096;
constexpr std::size_t maxSearchCharacters = 100;

// Checks run from the whole text to its parts: the path against the pattern, then the query, which
// may only follow a search path.
outcome checkAcceptedPath(std::string_view text, const parsedReaderPath& parsed) {
  if (text.empty() || text.size() > maxPathBytes) return fail("accepted path of 0 or over 4096 bytes");
  if (!plainReaderText(text, lineFeeds::refused)) return fail("accepted path breaks the character rule");
  if (!re2::RE2::FullMatch(parsed.pathPart, pathPattern())) return fail("path part outside the pattern");
  // An empty query part is joined without a "?", so an accepted "/search?" that was split into
  // "/search" and nothing would fail the comparison.
  const std::string joined = parsed.queryPart.empty() ? parsed.pathPart : parsed.pathPart + "?" + parsed.queryPart;
  if (joined != text) return fail("path and query parts do not make up the text");
  if (parsed.queryPart.empty()) return {};

  if (parsed.pathPart != "/search" && !parsed.pathPart.starts_with("/search/")) {
    return fail("query on a path that is no search");
  }
  if (!parsed.queryPart.starts_with("q=")) return fail("query without q=");
  const auto search = queryComponentDecode(std::string_view(parsed.queryPart).substr(2));
  if (!search) return fail("accepted query does not decode");
  if (!plainReaderText(*search, lineFeeds::refused)) return fail("search text breaks the character rule");
  if (codePointCount(*search) > maxSearchCharacters) return fail("search text over 100 characters");
  // Encoding the decoded search again leaves one spelling: "q=a+b" decodes to "a b", comes back as
  // "q=a%20b" and so fails.
  if ("q=" + canonicalSearchEncoding(*search) != parsed.queryPart) return fail("query not in canonical form");
  return {};
}

}  // namespace

outcome fuzzReaderPath(std::string_view input) {
  const auto parsed = parseReaderPath(input);
  // The yes-or-no check and the parser must agree on refused inputs as well as accepted ones.
  if (validPath(input) != parsed.has_value()) return fail("validPath disagrees with parseReaderPath");
  if (parsed) {
    if (auto accepted = checkAcceptedPath(input, *parsed); !accepted) return accepted;
  }

  if (const auto path = target(input)) {
    if (!validPath(*path)) return fail("target gave a path that validPath refuses: " + *path);
    // Feeding the result back in must change nothing; getting no path at all here also counts as a
    // difference.
    if (target(*path) != *path) return fail("target does not keep its own result");
  }

  // Tried on the raw input, whether or not it is a path. A "+" is encoded as "%2B", so the
  // decoder, which reads a bare "+" as a blank, still gives it back.
  const auto decoded = queryComponentDecode(canonicalSearchEncoding(input));
  if (!decoded || *decoded != input) return fail("canonical search encoding does not decode to its text");
  return {};
}

}  // namespace player
