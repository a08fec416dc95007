#include "answer/reader_document.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>

#include <boost/json/basic_parser_impl.hpp>

#include "address/plain_text.h"
#include "answer/json_handler_base.h"
#include "answer/lone_surrogates.h"
#include "answer/raw_json_member.h"
#include "answer/reader_json_check.h"
#include "page/page_markup.h"

namespace player {

namespace {

// The longest integer literal within the signed 64-bit range.
constexpr std::size_t maxIntegerLiteral = 20;

const std::string invalidAnswer = "Die Antwort des öffentlichen Lesers ist ungültig.";

// The line has been checked as UTF-8 once already; the parser need not again.
boost::json::parse_options validatedLine() {
  boost::json::parse_options options;
  options.allow_invalid_utf8 = true;
  return options;
}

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
class documentHandler : public jsonHandlerBase {
 public:
  explicit documentHandler(std::size_t lineSize) : lineSize_(lineSize) {}

  unsigned present = 0;  // bits of the places met
  bool tivraIsOne = false;
  std::string status;
  std::string type;
  std::string title;
  std::string main;

  bool on_array_begin(error_code& ec) {
    shape_.arrayBegin();  // always refused; arrays have no place anywhere
    return refuse(ec);
  }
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
 private:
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

pageResult invalid() { return std::unexpected(readerError{failure{invalidAnswer}}); }

pageResult pageFrom(documentHandler& document) {
  if (document.type != "page" || !(document.present & bit(place::data))) return invalid();
  if (trimWhiteSpace(document.title).empty()) return invalid();
  if (codePointCount(document.title) > maxTitleCharacters) return invalid();
  // Decoded from the checked line, both are valid UTF-8.
  if (!plainValidReaderText(document.title, lineFeeds::refused)) return invalid();
  if (!plainValidReaderText(document.main, lineFeeds::allowed)) return invalid();
  auto [text, links] = readerTextAndLinksInPlace(std::move(document.main));
  return readerPage{std::move(document.title), std::move(text), std::move(links)};
}

// The decoding of a line that is valid UTF-8 and not too long; nothing when
// the parser stopped on a fault of its own (not a refusal of the rules),
// which may be a lone surrogate escape.
std::optional<pageResult> decodeValidLine(std::string_view line) {
  boost::json::basic_parser<documentHandler> parser{validatedLine(), line.size()};
  boost::json::error_code ec;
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
  const auto word = readerStatusWordOf(document.status);
  if (!word) return invalid();
  if (hasMessage) {
    // Measured as written, quotation marks and escapes included.
    const auto written = rawTopLevelMember(line, "message");
    if (!written || written->size() > maxMessageBytes) return invalid();
  }
  return std::unexpected(readerError{readerStatusFor(*word)});
}

}  // namespace

pageResult decodeReaderPage(std::string_view line) {
  if (line.size() > maxReaderLineBytes || !validUtf8(line)) return invalid();
  if (auto decoded = decodeValidLine(line)) return std::move(*decoded);
  // Only a line that the parser refused is looked at for lone surrogates.
  const auto replaced = withLoneSurrogatesReplaced(line);
  if (!replaced) return invalid();
  auto decoded = decodeValidLine(*replaced);
  return decoded ? std::move(*decoded) : invalid();
}

}  // namespace player
