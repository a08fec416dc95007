#include "reader/reader_document.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <optional>

#include <boost/json/basic_parser_impl.hpp>

#include "reader/page_markup.h"
#include "reader/plain_text.h"
#include "reader/reader_json_check.h"

namespace {

using boost::json::error_code;
using boost::json::string_view;

constexpr std::size_t maxLineBytes = 1048576;
// The longest integer literal within the signed 64-bit range.
constexpr std::size_t maxIntegerLiteral = 20;

const std::string invalidAnswer = "Die Antwort des öffentlichen Lesers ist ungültig.";

// The line has been checked as UTF-8 once already; the parser need not again.
boost::json::parse_options validatedLine() {
  boost::json::parse_options options;
  options.allow_invalid_utf8 = true;
  return options;
}

struct statusWord {
  std::string_view word;
  std::string_view message;
};

constexpr std::array statusWords{
    statusWord{"missing", "Diese Seite wurde nicht gefunden oder ist nicht öffentlich."},
    statusWord{"denied", "Diese Seite ist nicht öffentlich zugänglich."},
    statusWord{"busy", "Der öffentliche Leser ist ausgelastet. Bitte später erneut versuchen."},
    statusWord{"error", "Die Seite konnte nicht geladen werden."},
};

// Where a value stands in the document. Every other place is refused: an
// accepted document has no member besides these.
enum class place : unsigned char { document, tivra, status, type, data, retry, message, title, blocks, main };

enum class valueKind : unsigned char { object, string, number, null, boolean };

constexpr unsigned bit(place p) { return 1u << static_cast<unsigned>(p); }

std::optional<place> memberPlace(place parent, std::string_view name) {
  switch (parent) {
    case place::document:
      if (name == "tivra") return place::tivra;
      if (name == "status") return place::status;
      if (name == "type") return place::type;
      if (name == "data") return place::data;
      if (name == "retry") return place::retry;
      if (name == "message") return place::message;
      return std::nullopt;
    case place::data:
      if (name == "title") return place::title;
      if (name == "blocks") return place::blocks;
      return std::nullopt;
    case place::blocks:
      if (name == "main") return place::main;
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

// The kinds each place takes. null is allowed only where the reading rules
// give a usable value for it ("status" and "type" read as the empty text,
// which later rules judge; "retry" is not used).
bool takes(place p, valueKind kind) {
  switch (p) {
    case place::document:
    case place::data:
    case place::blocks:
      return kind == valueKind::object;
    case place::tivra:
      return kind == valueKind::number;
    case place::retry:
      return kind == valueKind::number || kind == valueKind::null;
    case place::status:
    case place::type:
      return kind == valueKind::string || kind == valueKind::null;
    case place::message:
    case place::title:
    case place::main:
      return kind == valueKind::string;
  }
  return false;
}

// A JSON number written as an integer (sign and digits only) within the
// signed 64-bit range.
std::optional<std::int64_t> wholeNumber(std::string_view literal) {
  std::int64_t value = 0;
  const char* end = literal.data() + literal.size();
  const auto [stop, error] = std::from_chars(literal.data(), end, value);
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

// One pass that applies the structural rules first on every event and then
// keeps what the page or status needs. It stops at the first broken rule;
// every refusal ends in the same answer, so the order of the checks cannot
// change an outcome.
class documentHandler : public unlimitedJSONSizes {
 public:
  explicit documentHandler(std::size_t lineSize) : lineSize_(lineSize) {}

  unsigned present = 0;  // bits of the places met
  bool tivraIsOne = false;
  std::string status;
  std::string type;
  std::string title;
  std::string main;
  std::size_t messageBytes = 0;  // decoded

  bool on_document_begin(error_code&) { return true; }
  bool on_document_end(error_code&) { return true; }
  bool on_array_begin(error_code& ec) {
    shape_.arrayBegin();  // always refused; arrays have no place anywhere
    return refuse(ec);
  }
  bool on_array_end(std::size_t, error_code&) { return true; }
  bool on_object_begin(error_code& ec) {
    const place p = current();
    if (!shape_.objectBegin() || !begin(p, valueKind::object)) return refuse(ec);
    return true;
  }
  bool on_object_end(std::size_t, error_code& ec) {
    shape_.objectEnd();
    const place closed = places_[static_cast<std::size_t>(shape_.level())];
    // Exactly the two members of the page object, and only "main" in "blocks".
    if (closed == place::data && (present & (bit(place::title) | bit(place::blocks))) !=
                                     (bit(place::title) | bit(place::blocks)))
      return refuse(ec);
    if (closed == place::blocks && !(present & bit(place::main))) return refuse(ec);
    return true;
  }
  bool on_key_part(string_view s, std::size_t, error_code&) {
    shape_.keyPart(s);
    return true;
  }
  bool on_key(string_view s, std::size_t, error_code& ec) {
    if (!shape_.key(s)) return refuse(ec);
    const auto level = static_cast<std::size_t>(shape_.level());
    const auto member = memberPlace(places_[level - 1], shape_.name());
    if (!member) return refuse(ec);
    places_[level] = *member;
    return true;
  }
  bool on_string_part(string_view s, std::size_t, error_code& ec) {
    if (!inScalar_) {
      if (!shape_.scalarPart() || !begin(current(), valueKind::string)) return refuse(ec);
      inScalar_ = true;
    }
    return text(s, ec);
  }
  bool on_string(string_view s, std::size_t, error_code& ec) {
    if (!inScalar_ && (!shape_.scalarPart() || !begin(current(), valueKind::string))) return refuse(ec);
    inScalar_ = false;
    shape_.scalarEnd();
    return text(s, ec);
  }
  bool on_number_part(string_view s, error_code& ec) {
    if (!inScalar_) {
      if (!shape_.scalarPart() || !begin(current(), valueKind::number)) return refuse(ec);
      inScalar_ = true;
      literal_.clear();
    }
    return digits(s, ec);
  }
  bool on_int64(std::int64_t, string_view s, error_code& ec) { return number(s, ec); }
  bool on_uint64(std::uint64_t, string_view s, error_code& ec) { return number(s, ec); }
  bool on_double(double, string_view s, error_code& ec) { return number(s, ec); }
  bool on_bool(bool, error_code& ec) {
    if (!shape_.scalarEnd() || !begin(current(), valueKind::boolean)) return refuse(ec);
    return true;
  }
  bool on_null(error_code& ec) {
    if (!shape_.scalarEnd() || !begin(current(), valueKind::null)) return refuse(ec);
    return true;
  }
  bool on_comment_part(string_view, error_code&) { return true; }
  bool on_comment(string_view, error_code&) { return true; }

 private:
  static bool refuse(error_code& ec) {
    ec = boost::json::error::exception;
    return false;
  }

  place current() const { return places_[static_cast<std::size_t>(shape_.level())]; }

  bool begin(place p, valueKind kind) {
    if (!takes(p, kind)) return false;
    present |= bit(p);
    return true;
  }

  bool text(string_view s, error_code& ec) {
    switch (current()) {
      case place::status:
        status.append(s);
        break;
      case place::type:
        type.append(s);
        break;
      case place::title:
        title.append(s);
        break;
      case place::main:
        if (s.size() > maxMainBytes - main.size()) return refuse(ec);
        // The text arrives in pieces of a few KiB; one allocation takes them all.
        if (main.empty()) main.reserve(std::min(lineSize_, maxMainBytes));
        main.append(s);
        break;
      case place::message:
        messageBytes += s.size();
        if (messageBytes + 2 > maxMessageBytes) return refuse(ec);
        break;
      default:
        break;
    }
    return true;
  }

  bool digits(string_view s, error_code& ec) {
    if (s.size() > maxIntegerLiteral - literal_.size()) return refuse(ec);
    literal_.append(s);
    return true;
  }

  bool number(string_view last, error_code& ec) {
    if (!inScalar_) {
      if (!shape_.scalarPart() || !begin(current(), valueKind::number)) return refuse(ec);
      literal_.clear();
    }
    inScalar_ = false;
    shape_.scalarEnd();
    if (!digits(last, ec)) return false;
    const auto value = wholeNumber(literal_);
    if (!value) return refuse(ec);
    if (current() == place::tivra) tivraIsOne = *value == 1;
    return true;
  }

  std::size_t lineSize_;
  readerJSONShape shape_;
  // The place of the value at each level.
  std::array<place, readerJSONMaxLevel + 2> places_{};
  bool inScalar_ = false;
  std::string literal_;
};

// Watches for the name of the top-level "message" member and then for the
// end of its string value.
class messageHandler : public unlimitedJSONSizes {
 public:
  bool nameSeen = false;
  bool valueSeen = false;

  bool on_document_begin(error_code&) { return true; }
  bool on_document_end(error_code&) { return true; }
  bool on_array_begin(error_code&) { return true; }
  bool on_array_end(std::size_t, error_code&) { return true; }
  bool on_object_begin(error_code&) {
    ++depth_;
    return true;
  }
  bool on_object_end(std::size_t, error_code&) {
    --depth_;
    return true;
  }
  bool on_key_part(string_view s, std::size_t, error_code&) {
    name_.append(s);
    return true;
  }
  bool on_key(string_view s, std::size_t, error_code&) {
    name_.append(s);
    if (depth_ == 1 && name_ == "message") nameSeen = true;
    name_.clear();
    return true;
  }
  bool on_string_part(string_view, std::size_t, error_code&) { return true; }
  bool on_string(string_view, std::size_t, error_code&) {
    if (depth_ == 1 && nameSeen) valueSeen = true;
    return true;
  }
  bool on_number_part(string_view, error_code&) { return true; }
  bool on_int64(std::int64_t, string_view, error_code&) { return true; }
  bool on_uint64(std::uint64_t, string_view, error_code&) { return true; }
  bool on_double(double, string_view, error_code&) { return true; }
  bool on_bool(bool, error_code&) { return true; }
  bool on_null(error_code&) { return true; }
  bool on_comment_part(string_view, error_code&) { return true; }
  bool on_comment(string_view, error_code&) { return true; }

 private:
  int depth_ = 0;
  std::string name_;
};

using messageParser = boost::json::basic_parser<messageHandler>;

bool feed(messageParser& parser, std::string_view bytes) {
  if (bytes.empty()) return true;
  error_code ec;
  parser.write_some(true, bytes.data(), bytes.size(), ec);
  return !ec;
}

// The size of the top-level "message" value as written, for a line that has
// passed the first pass and holds that member as a string; nothing when it is
// larger than the limit. The push parser reports no offsets, but it reports
// an event while it is given the byte that completes it: so the line is fed
// whole up to the chunk in which the name ends, then byte by byte until the
// name is reported, and byte by byte from the opening quotation mark of the
// value until its end is. At most a chunk and the limit go byte by byte.
std::optional<std::size_t> writtenMessageSize(std::string_view line) {
  constexpr std::size_t chunk = 4096;
  std::size_t chunkStart = 0;
  {
    messageParser locate{validatedLine()};
    for (; chunkStart < line.size(); chunkStart += chunk) {
      if (!feed(locate, line.substr(chunkStart, chunk))) return std::nullopt;
      if (locate.handler().nameSeen) break;
    }
    if (!locate.handler().nameSeen) return std::nullopt;
  }
  messageParser parser{validatedLine()};
  if (!feed(parser, line.substr(0, chunkStart))) return std::nullopt;
  std::size_t pos = chunkStart;
  while (!parser.handler().nameSeen && pos < line.size()) {
    if (!feed(parser, line.substr(pos++, 1))) return std::nullopt;
  }
  // Only white space and the colon lie between the name and the value, a
  // string, so its opening quotation mark is the next one.
  const std::size_t open = line.find('"', pos);
  if (open == std::string_view::npos || !feed(parser, line.substr(pos, open - pos))) return std::nullopt;
  for (pos = open; pos < line.size() && pos - open < maxMessageBytes;) {
    if (!feed(parser, line.substr(pos++, 1))) return std::nullopt;
    if (parser.handler().valueSeen) return pos - open;
  }
  return std::nullopt;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The UTF-16 surrogate of a "\\uDxxx" escape at line[at] (0xD800 to
// 0xDFFF), or nothing for any other escape. Most escapes are told apart by
// their third character.
std::optional<unsigned> surrogateEscapeAt(std::string_view line, std::size_t at) {
  if (line.size() - at < 6 || line[at + 1] != 'u' || (line[at + 2] != 'd' && line[at + 2] != 'D')) {
    return std::nullopt;
  }
  const int second = hexDigit(line[at + 3]);
  const int third = hexDigit(line[at + 4]);
  const int fourth = hexDigit(line[at + 5]);
  if (second < 8 || third < 0 || fourth < 0) return std::nullopt;
  return 0xD000u | static_cast<unsigned>(second << 8 | third << 4 | fourth);
}

bool isHighSurrogate(unsigned unit) { return unit <= 0xDBFF; }

// A lone surrogate escape ("\ud800" without its partner) is valid JSON, but
// the parser refuses it. Each one becomes the escape of U+FFFD, of the same
// length, so that every offset stays; the character rule refuses U+FFFD in
// every text that is decoded and used, so only the "message", which is never
// decoded, passes with one. Nothing when the line has none.
std::optional<std::string> withLoneSurrogatesReplaced(std::string_view line) {
  std::optional<std::string> replaced;
  const char* const begin = line.data();
  const char* const end = begin + line.size();
  for (const char* p = begin; (p = static_cast<const char*>(std::memchr(p, '\\', end - p))) != nullptr;) {
    const auto at = static_cast<std::size_t>(p - begin);
    const auto unit = surrogateEscapeAt(line, at);
    if (!unit) {
      p += 2;  // a one-character escape or the start of another: its rest holds no backslash
      if (p > end) break;
      continue;
    }
    if (isHighSurrogate(*unit)) {
      const bool escapeFollows = line.size() - at >= 12 && line[at + 6] == '\\';
      const auto next = escapeFollows ? surrogateEscapeAt(line, at + 6) : std::nullopt;
      if (next && !isHighSurrogate(*next)) {
        p += 12;
        continue;
      }
    }
    if (!replaced) replaced.emplace(line);
    replaced->replace(at + 2, 4, "fffd");
    p += 6;
  }
  return replaced;
}

pageResult invalid() { return std::unexpected(readerError{failure{invalidAnswer}}); }

pageResult pageFrom(documentHandler& document) {
  if (document.type != "page" || !(document.present & bit(place::data))) return invalid();
  if (trimWhiteSpace(document.title).empty()) return invalid();
  if (codePointCount(document.title) > maxTitleCharacters) return invalid();
  // Decoded from the checked line, both are valid UTF-8.
  if (!plainValidReaderText(document.title, lineFeeds::refused)) return invalid();
  if (!plainValidReaderText(document.main, lineFeeds::allowed)) return invalid();
  auto [text, links] = readerTextAndLinks(document.main);
  return readerPage{std::move(document.title), std::move(text), std::move(links)};
}

// The decoding of a line that is valid UTF-8 and not too long; nothing when
// the parser stopped on a fault of its own (not a refusal of the rules),
// which may be a lone surrogate escape.
std::optional<pageResult> decodeValidLine(std::string_view line) {
  boost::json::basic_parser<documentHandler> parser{validatedLine(), line.size()};
  error_code ec;
  const std::size_t used = parser.write_some(false, line.data(), line.size(), ec);
  if (ec && ec != boost::json::error::exception) return std::nullopt;
  // Only white space may follow the value; the parser has already eaten it.
  if (ec || used != line.size()) return invalid();

  documentHandler& document = parser.handler();
  if (!document.tivraIsOne) return invalid();
  const bool hasMessage = document.present & bit(place::message);
  if (document.status == "ok") {
    if (hasMessage) return invalid();
    return pageFrom(document);
  }

  if (document.present & (bit(place::type) | bit(place::data))) return invalid();
  const auto known = std::find_if(statusWords.begin(), statusWords.end(),
                                  [&](const statusWord& s) { return s.word == document.status; });
  if (known == statusWords.end()) return invalid();
  if (hasMessage) {
    const auto written = writtenMessageSize(line);
    if (!written || *written > maxMessageBytes) return invalid();
  }
  return std::unexpected(readerError{readerStatus{std::string(known->word), std::string(known->message)}});
}

}  // namespace

pageResult decodeReaderPage(std::string_view line) {
  if (line.size() > maxLineBytes || !validUtf8(line)) return invalid();
  if (auto decoded = decodeValidLine(line)) return std::move(*decoded);
  // Only a line that the parser refused is looked at for lone surrogates.
  const auto replaced = withLoneSurrogatesReplaced(line);
  if (!replaced) return invalid();
  auto decoded = decodeValidLine(*replaced);
  return decoded ? std::move(*decoded) : invalid();
}
