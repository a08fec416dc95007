#include "answer/raw_json_member.h"

#include <boost/json/parse.hpp>

#include <algorithm>

namespace player {

namespace {

constexpr std::string_view whiteSpace = " \t\n\r";
// What ends a number, true, false or null.
constexpr std::string_view scalarEnd = " \t\n\r,}]";
constexpr auto none = std::string_view::npos;

// The position just past the string that opens at `at`. An escape's
// backslash takes the character after it along.
std::size_t stringEnd(std::string_view json, std::size_t at) {
  for (std::size_t i = at + 1; i < json.size(); ++i) {
    if (json[i] == '\\') {
      ++i;
    } else if (json[i] == '"') {
      return i + 1;
    }
  }
  return json.size();
}

// The position just past the value that begins at `at`.
std::size_t valueEnd(std::string_view json, std::size_t at) {
  if (json[at] == '"') return stringEnd(json, at);
  if (json[at] != '{' && json[at] != '[') return std::min(json.find_first_of(scalarEnd, at), json.size());
  int depth = 0;
  for (std::size_t i = at; i < json.size();) {
    switch (json[i]) {
      case '"':
        i = stringEnd(json, i);
        continue;
      case '{':
      case '[':
        ++depth;
        break;
      case '}':
      case ']':
        if (--depth == 0) return i + 1;
        break;
      default:
        break;
    }
    ++i;
  }
  return json.size();
}

// Whether a member name, written with its quotation marks, decodes to
// `name`. Only a name with escapes needs the JSON reader to decode it.
bool namesAlike(std::string_view written, std::string_view name) {
  if (written.find('\\') == none) return written.substr(1, written.size() - 2) == name;
  boost::system::error_code error;
  const boost::json::value decoded = boost::json::parse(written, error);
  return !error && decoded.is_string() && decoded.get_string() == name;
}

}  // namespace

std::optional<std::string_view> rawTopLevelMember(std::string_view json, std::string_view name) {
  std::size_t at = json.find_first_not_of(whiteSpace);
  if (at == none || json[at] != '{') return std::nullopt;
  for (++at;;) {
    // A member: its name, a colon and its value, each after white space.
    at = json.find_first_not_of(whiteSpace, at);
    if (at == none || json[at] != '"') return std::nullopt;  // the end of the object
    const std::size_t nameEnd = stringEnd(json, at);
    const std::string_view written = json.substr(at, nameEnd - at);
    const std::size_t colon = json.find_first_not_of(whiteSpace, nameEnd);
    if (colon == none) return std::nullopt;
    const std::size_t value = json.find_first_not_of(whiteSpace, colon + 1);
    if (value == none) return std::nullopt;
    const std::size_t end = valueEnd(json, value);
    if (namesAlike(written, name)) return json.substr(value, end - value);
    at = json.find_first_not_of(whiteSpace, end);
    if (at == none || json[at] != ',') return std::nullopt;
    ++at;
  }
}

}  // namespace player
