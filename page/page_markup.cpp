#include "page/page_markup.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "address/plain_text.h"
#include "address/reader_path.h"

namespace player {

namespace {


// The 32 printable ASCII characters that are neither letters, digits nor the
// space.
bool isEscapable(char c) {
  return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
         (c >= 0x7B && c <= 0x7E);
}

bool acceptableLabel(std::string_view label) {
  return !trimWhiteSpace(label).empty() && codePointCount(label) <= maxLabelCharacters &&
         plainReaderText(label, lineFeeds::refused);
}

// The link whose "[" is at text[open], and the position right after its ")";
// nothing when the markup there does not form an acceptable link.
std::optional<std::pair<readerLink, std::size_t>> linkAt(std::string_view text, std::size_t open) {
  const std::size_t size = text.size();
  std::size_t labelEnd = open + 1;
  while (labelEnd < size) {
    const char c = text[labelEnd];
    if (c == ']' || c == '[' || c == '\n') break;
    // A backslash carries the next byte, so an escaped bracket stays inside.
    labelEnd += (c == '\\' && labelEnd + 1 < size) ? 2 : 1;
  }
  if (labelEnd + 1 >= size || text[labelEnd] != ']' || text[labelEnd + 1] != '(') return std::nullopt;

  const std::size_t pathBegin = labelEnd + 2;
  std::size_t pathEnd = pathBegin;
  while (true) {
    if (pathEnd >= size || pathEnd - pathBegin > maxReaderPathBytes) return std::nullopt;
    const char c = text[pathEnd];
    if (c == ')' || c == '[' || c == '\n') break;
    ++pathEnd;
  }
  if (text[pathEnd] != ')') return std::nullopt;

  const std::string_view path = text.substr(pathBegin, pathEnd - pathBegin);
  if (!parseReaderPath(path)) return std::nullopt;
  std::string label = unescapeReaderLabel(text.substr(open + 1, labelEnd - open - 1));
  if (!acceptableLabel(label)) return std::nullopt;
  return std::pair{readerLink{std::move(label), std::string(path)}, pathEnd + 1};
}

// The bytes of eight that equal c (an ASCII byte), each marked by its high
// bit. The sum sees seven bits of each byte, so none carries into the next.
std::uint64_t bytesEqualTo(std::uint64_t eight, char c) {
  constexpr std::uint64_t high = 0x8080808080808080u;
  const std::uint64_t differs = ((eight & ~high) ^ (0x0101010101010101u * static_cast<unsigned char>(c))) + ~high;
  return ~differs & ~eight & high;
}

// Eight bytes read into one word put the first byte lowest.
static_assert(std::endian::native == std::endian::little);

// The position of the next "\\" or "[" from pos on, or the size; plain runs
// are passed eight bytes at a time.
std::size_t nextMarkup(std::string_view text, std::size_t pos) {
  const std::size_t size = text.size();
  for (std::uint64_t eight; size - pos >= 8; pos += 8) {
    std::memcpy(&eight, text.data() + pos, 8);
    if (const std::uint64_t marks = bytesEqualTo(eight, '\\') | bytesEqualTo(eight, '['); marks != 0) {
      return pos + static_cast<std::size_t>(std::countr_zero(marks)) / 8;
    }
  }
  while (pos < size && text[pos] != '\\' && text[pos] != '[') ++pos;
  return pos;
}

}  // namespace

std::string unescapeReaderLabel(std::string_view rawLabel) {
  std::string label;
  label.reserve(rawLabel.size());
  for (std::size_t i = 0; i < rawLabel.size(); ++i) {
    if (rawLabel[i] == '\\' && i + 1 < rawLabel.size() && isEscapable(rawLabel[i + 1])) ++i;
    label += rawLabel[i];
  }
  return label;
}

namespace {

// Where the display text goes: appended to a string of its own, or written
// over the main text itself, which it never outgrows, so that it is written
// only where the split has already read.
class appendedText {
 public:
  explicit appendedText(std::size_t size) { text_.reserve(size); }
  void put(std::string_view run) { text_.append(run); }
  void put(char c) { text_ += c; }
  std::string done() && { return std::move(text_); }

 private:
  std::string text_;
};

class textInPlace {
 public:
  explicit textInPlace(std::string& text) : text_(text) {}
  void put(std::string_view run) {
    // Up to the first escape or link the text stands where it already is.
    if (run.data() != text_.data() + written_) std::memmove(text_.data() + written_, run.data(), run.size());
    written_ += run.size();
  }
  void put(char c) { text_[written_++] = c; }
  std::string done() && {
    text_.resize(written_);
    return std::move(text_);
  }

 private:
  std::string& text_;
  std::size_t written_ = 0;
};

// One left-to-right pass that reads the main text only at and after its
// position, and writes the display text to the sink.
template <class Sink>
textAndLinks split(std::string_view mainText, Sink sink) {
  std::vector<readerLink> links;
  const std::size_t size = mainText.size();
  std::size_t pos = 0;
  while (pos < size) {
    // Plain runs go to the display text whole; only "\\" and "[" need a look.
    const std::size_t special = nextMarkup(mainText, pos);
    sink.put(mainText.substr(pos, special - pos));
    pos = special;
    if (pos == size) break;
    const char c = mainText[pos];
    // Escapes come first, so an escaped "[" never starts a link.
    if (c == '\\' && pos + 1 < size && isEscapable(mainText[pos + 1])) {
      sink.put(mainText[pos + 1]);
      pos += 2;
      continue;
    }
    if (c == '[' && links.size() < maxLinks) {
      if (auto link = linkAt(mainText, pos)) {
        links.push_back(std::move(link->first));
        pos = link->second;
        continue;
      }
    }
    // A failed attempt leaves the "[" as text and reads on right after it.
    sink.put(c);
    ++pos;
  }
  return {std::move(sink).done(), std::move(links)};
}

}  // namespace

textAndLinks readerTextAndLinks(std::string_view mainText) {
  return split(mainText, appendedText(mainText.size()));
}

textAndLinks readerTextAndLinksInPlace(std::string&& mainText) {
  std::string& text = mainText;
  return split(text, textInPlace(text));
}

}  // namespace player
