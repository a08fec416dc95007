// The reader's response line is the one document the player takes from the
// network. Beyond not crashing, whatever the decoder lets through must be a
// page every front can show safely, and must agree with an independent
// reading of the same line by Boost.JSON's DOM parser.
#include <algorithm>
#include <iterator>
#include <optional>

#include <boost/json.hpp>

#include "address/plain_text.h"
#include "answer/reader_document.h"
#include "fuzz/fuzz_targets.h"
#include "fuzz/page_checks.h"
#include "page/page_markup.h"

namespace player {

namespace {

// The limit is inclusive: a line of exactly 1,048,576 bytes may still give a page. It is stated
// here on its own, so a change of the decoder's limit needs one here.
constexpr std::size_t maxLineBytes = 1'048'576;
constexpr std::string_view invalidAnswer = "Die Antwort des öffentlichen Lesers ist ungültig.";

struct statusText {
  std::string_view status;
  std::string_view message;
};

// The texts are repeated here so that a status message taken from the reader's line instead of the
// player's own wording is noticed.
constexpr statusText statusTexts[] = {
    {"missing", "Diese Seite wurde nicht gefunden oder ist nicht öffentlich."},
    {"denied", "Diese Seite ist nicht öffentlich zugänglich."},
    {"busy", "Der öffentliche Leser ist ausgelastet. Bitte später erneut versuchen."},
    {"error", "Die Seite konnte nicht geladen werden."},
};

// The line as a plain JSON DOM: an object, or nothing.
std::optional<boost::json::object> plainObject(std::string_view line) {
  // With an error code, parse reports malformed JSON through it instead of throwing, and the
  // caller gets nothing.
  boost::system::error_code error;
  boost::json::value value = boost::json::parse(line, error);
  if (error || !value.is_object()) return std::nullopt;
  return std::move(value.as_object());
}

// Null stands both for an absent member and for one that is no string; the callers refuse both
// alike.
const boost::json::string* stringMember(const boost::json::object& object, std::string_view name) {
  const auto* value = object.if_contains(name);
  return value == nullptr ? nullptr : value->if_string();
}

// Takes the line apart a second time through the DOM and compares member by member. Each pointer
// is tested before it is used, so the order of the checks matters.
outcome checkAcceptedPage(std::string_view line, const readerPage& page) {
  if (auto shown = checkPage(page); !shown) return shown;

  const auto document = plainObject(line);
  if (!document) return fail("page from a line that is no JSON object");
  const auto* tivra = document->if_contains("tivra");
  // The parser stores 1 as an int64 but 1.0 as a double, so a page from a line with "tivra":1.0
  // fails here.
  if (tivra == nullptr || !tivra->is_int64() || tivra->as_int64() != 1) return fail("page without tivra 1");
  const auto* status = stringMember(*document, "status");
  const auto* type = stringMember(*document, "type");
  if (status == nullptr || *status != "ok" || type == nullptr || *type != "page") {
    return fail("page without status ok and type page");
  }
  if (document->contains("message")) return fail("page with a message member");

  const auto* data = document->if_contains("data");
  const auto* dataObject = data == nullptr ? nullptr : data->if_object();
  // Title and blocks are both required below, so a size of two leaves no room for a further
  // member.
  if (dataObject == nullptr || dataObject->size() != 2) return fail("page data is not a two-member object");
  const auto* title = stringMember(*dataObject, "title");
  if (title == nullptr || std::string_view(*title) != page.Title) return fail("title differs from the line's");
  const auto* blocks = dataObject->if_contains("blocks");
  const auto* blocksObject = blocks == nullptr ? nullptr : blocks->if_object();
  if (blocksObject == nullptr || blocksObject->size() != 1) return fail("blocks is not a one-member object");
  const auto* main = stringMember(*blocksObject, "main");
  if (main == nullptr) return fail("page without a main text");

  // The split is made by the player's own function, so this compares the decoded main text and
  // what was carried into the page; it does not test the markup rules themselves.
  const textAndLinks split = readerTextAndLinks(*main);
  if (split.text != page.Text) return fail("display text differs from the main text's markup");
  // Equal counts are needed before the loop, which uses one index for both lists.
  if (split.links.size() != page.Links.size()) return fail("links differ from the main text's markup");
  for (std::size_t i = 0; i < split.links.size(); ++i) {
    if (split.links[i].Label != page.Links[i].Label || split.links[i].Path != page.Links[i].Path) {
      return fail("links differ from the main text's markup");
    }
  }
  return {};
}

// A lone UTF-16 surrogate escape is valid JSON that the DOM parser refuses.
// For this reading every surrogate escape, paired or not, becomes "\\ufffd":
// the status reading looks at no text that could hold one.
std::string withoutSurrogateEscapes(std::string_view line) {
  std::string text(line);
  for (std::size_t at = 0; at + 1 < text.size(); ++at) {
    if (text[at] != '\\') continue;
    const bool surrogate = text[at + 1] == 'u' && at + 5 < text.size() &&
                           (text[at + 2] == 'd' || text[at + 2] == 'D') &&
                           std::string_view("89abcdefABCDEF").find(text[at + 3]) != std::string_view::npos;
    // Four characters replace four, so the length and the positions after them stay the same.
    if (surrogate) text.replace(at + 2, 4, "fffd");
    // Without this step the second backslash of an escaped backslash would seem to start an escape
    // of its own, and plain text such as "ud800" after it would be changed.
    ++at;  // the escaped character
  }
  return text;
}

// Looks up the decoded status in the table first, then requires the same word in the line. A
// message member in the line is no failure here, since the message shown is already known to be
// the player's.
outcome checkStatus(std::string_view line, const readerStatus& status) {
  const auto known = std::find_if(std::begin(statusTexts), std::end(statusTexts),
                                  [&](const statusText& s) { return s.status == readerStatusText(status.status); });
  if (known == std::end(statusTexts)) return fail("unknown status word: " + std::string(readerStatusText(status.status)));
  if (status.message != known->message) return fail("status message is not the player's own");

  const auto document = plainObject(withoutSurrogateEscapes(line));
  if (!document) return fail("status from a line that is no JSON object");
  const auto* word = stringMember(*document, "status");
  if (word == nullptr || *word != readerStatusText(status.status)) return fail("status word differs from the line's");
  // The mere presence of either member fails, even with the value null.
  if (document->contains("type") || document->contains("data")) return fail("status with type or data");
  return {};
}

}  // namespace

outcome fuzzReaderDocument(std::string_view input) {
  const pageResult decoded = decodeReaderPage(input);
  // This works in one direction only: a page or a status requires a line within the limit and in
  // valid UTF-8, but such a line may still be refused.
  const bool mayPass = input.size() <= maxLineBytes && validUtf8(input);
  if (decoded) {
    if (!mayPass) return fail("page from an oversized or invalid UTF-8 line");
    return checkAcceptedPage(input, *decoded);
  }
  if (const auto* status = std::get_if<readerStatus>(&decoded.error())) {
    if (!mayPass) return fail("status from an oversized or invalid UTF-8 line");
    return checkStatus(input, *status);
  }
  // Every refusal carries the same text, whatever its cause, so a message that reveals a parser
  // detail or quotes the line fails.
  if (std::get<failure>(decoded.error()).message != invalidAnswer) return fail("refusal with another message");
  return {};
}

}  // namespace player
