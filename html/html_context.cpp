/*
 * Runs a character-by-character state machine over markup and tells what kind of place the text
 * fed so far ends in. All progress lives in the members, so a piece may stop anywhere, even inside
 * a tag name, and the next feed continues from there. The feed functions move between states, and
 * closeTag picks what follows a tag from the element name and endTag_. place() and attribute()
 * only read that state, so their answers hold until more text is fed.
 */
#include "html/html_context.h"

#include <algorithm>
#include <array>
#include <locale>

namespace player {

namespace {

// Elements whose text runs up to their own end tag, with no tags inside.
constexpr std::array<std::string_view, 4> rawTextElements = {"title", "textarea", "style", "script"};

// Attributes whose value a browser follows or loads as a URL.
constexpr std::array<std::string_view, 7> urlAttributes = {"href",   "src",    "action",    "formaction",
                                                           "cite",   "poster", "background"};

bool isHtmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
// The classic locale keeps tokenizing independent of the process's global locale; bytes past ASCII
// are not letters.
bool isAsciiLetter(char c) { return std::isalpha(c, std::locale::classic()); }
char lowered(char c) { return std::tolower(c, std::locale::classic()); }

// The comparison is exact, so name must be in lower case already, as element_ and attribute_ are.
template <std::size_t size>
bool oneOf(std::string_view name, const std::array<std::string_view, size>& names) {
  return std::ranges::find(names, name) != names.end();
}

}  // namespace

void htmlContext::feed(std::string_view text) {
  for (const char c : text) feed(c);
}

htmlPlace htmlContext::place() const {
  switch (state_) {
    case state::text:
      return htmlPlace::elementText;
    case state::rawText:
      if (!pending_.empty()) return htmlPlace::none;  // maybe the start of the end tag
      if (element_ == "style") return htmlPlace::styleSheet;
      return element_ == "title" || element_ == "textarea" ? htmlPlace::titleText : htmlPlace::none;
    case state::doubleQuotedValue:
      // An event handler or style is code, and a source set a list of URLs.
      if (attribute_.starts_with("on") || attribute_ == "style" || attribute_ == "srcset") return htmlPlace::none;
      // Right after the opening quote of href="" this is urlValue; once "/" has been read, as in
      // href="/a", it is none, since URL escaping must judge the whole value, scheme included.
      if (oneOf(attribute_, urlAttributes)) return valueEmpty_ ? htmlPlace::urlValue : htmlPlace::none;
      return htmlPlace::attributeValue;
    default:
      return htmlPlace::none;
  }
}

// The view points into attribute_, so it must be used before the next feed.
std::string_view htmlContext::attribute() const {
  const bool inValue = state_ == state::doubleQuotedValue || state_ == state::singleQuotedValue ||
                       state_ == state::unquotedValue;
  return inValue ? std::string_view(attribute_) : std::string_view();
}

void htmlContext::feed(char c) {
  switch (state_) {
    case state::text:
      if (c == '<') {
        state_ = state::tagOpen;
        endTag_ = false;
      }
      break;
    case state::tagOpen:
      if (c == '/' && !endTag_) {
        endTag_ = true;
      } else if (c == '!' && !endTag_) {
        state_ = state::declaration;
        pending_.clear();
      } else if (isAsciiLetter(c)) {
        startTag(c);
      } else if (c != '<' || endTag_) {
        state_ = state::text;  // a lone "<" is text
      }
      break;
    case state::tagName:
      if (isHtmlSpace(c) || c == '/') {
        state_ = state::attributes;
      } else if (c == '>') {
        closeTag();
      } else {
        element_ += lowered(c);
      }
      break;
    case state::attributes:
      feedTag(c);
      break;
    case state::beforeValue:
      valueEmpty_ = true;
      if (c == '"') {
        state_ = state::doubleQuotedValue;
      } else if (c == '\'') {
        state_ = state::singleQuotedValue;
      } else if (c == '>') {
        closeTag();
      } else if (!isHtmlSpace(c)) {
        state_ = state::unquotedValue;
        valueEmpty_ = false;
      }
      break;
    case state::doubleQuotedValue:
      if (c == '"') {
        leaveValue();
      } else {
        valueEmpty_ = false;
      }
      break;
    case state::singleQuotedValue:
      if (c == '\'') leaveValue();
      break;
    case state::unquotedValue:
      if (isHtmlSpace(c)) {
        leaveValue();
      } else if (c == '>') {
        closeTag();
      }
      break;
    case state::declaration:
      pending_ += c;
      // pending_ starts empty after "<!", so this matches only when both dashes follow at once;
      // "<!doctype html>" runs on to its ">".
      if (pending_ == "--") {
        state_ = state::comment;
        pending_.clear();
      } else if (c == '>') {
        state_ = state::text;
        pending_.clear();
      }
      break;
    case state::comment:
      pending_ += c;
      // Three characters are enough to recognise the end, so a long comment does not grow
      // pending_.
      if (pending_.size() > 3) pending_.erase(0, pending_.size() - 3);
      if (pending_ == "-->") {
        state_ = state::text;
        pending_.clear();
      }
      break;
    case state::rawText:
      feedRawText(c);
      break;
  }
}

// Between attributes, or in a name: a space ends the name, and "=" after it
// (spaces allowed) starts its value.
void htmlContext::feedTag(char c) {
  if (c == '>') {
    closeTag();
  } else if (c == '/') {
    attribute_.clear();
    readingName_ = false;
  } else if (isHtmlSpace(c)) {
    // The name is kept here, so that the "=" in title = "x" still finds it.
    readingName_ = false;
  } else if (c == '=' && !attribute_.empty()) {
    state_ = state::beforeValue;
  } else {
    // A character after a space begins a new name: in "hidden title", the "t" discards "hidden".
    if (!readingName_) attribute_.clear();
    attribute_ += lowered(c);
    readingName_ = true;
  }
}

// Raw text ends only at "</" and its own element name, followed by a space,
// "/" or ">".
void htmlContext::feedRawText(char c) {
  if (pending_.empty() || pending_ == "<") {
    pending_ = c == '<' ? "<" : (c == '/' && pending_ == "<" ? "</" : "");
    return;
  }
  // Here pending_ holds at least "</". With "</sty" read inside style, matched is 3 and the next
  // character must be "l".
  const std::size_t matched = pending_.size() - 2;
  if (matched < element_.size()) {
    if (lowered(c) == element_[matched]) {
      pending_ += c;
    } else {
      // A "<" that breaks the match may itself begin the real end tag, so it is kept.
      pending_ = c == '<' ? "<" : "";
    }
    return;
  }
  if (isHtmlSpace(c) || c == '/' || c == '>') {
    pending_.clear();
    // Without this, closeTag would take the end tag for a start tag and enter raw text again.
    endTag_ = true;
    state_ = state::attributes;
    attribute_.clear();
    readingName_ = false;
    if (c == '>') closeTag();
  } else {
    pending_ = c == '<' ? "<" : "";
  }
}

void htmlContext::startTag(char first) {
  state_ = state::tagName;
  element_.assign(1, lowered(first));
  attribute_.clear();
  readingName_ = false;
}

// element_ is left alone, because feedRawText compares the end tag with it.
void htmlContext::closeTag() {
  const bool raw = oneOf(std::string_view(element_), rawTextElements);
  state_ = raw && !endTag_ ? state::rawText : state::text;
  attribute_.clear();
  pending_.clear();
}

// Clearing the name keeps a stray "=" after the value from starting another value for the same
// attribute.
void htmlContext::leaveValue() {
  state_ = state::attributes;
  attribute_.clear();
  readingName_ = false;
}

}  // namespace player
