#pragma once
// Where in a page a template placeholder stands. A small HTML tokenizer
// follows the template's own markup, just far enough to tell the places that
// have an escaping from all others:
//
//   htmlContext context;
//   context.feed("<p title=\"");
//   context.place();  // htmlPlace::attributeValue
//
// Inside a tag, in an unquoted or single-quoted value, an event handler or
// style attribute, a comment or a script there is no place for a value.
#include <string>
#include <string_view>

namespace player {

enum class htmlPlace {
  elementText,     // between elements
  titleText,       // the text of a title or textarea, which holds no elements
  attributeValue,  // a double-quoted value of an ordinary attribute
  urlValue,        // a double-quoted URL attribute (href, src, ...) with nothing in it yet
  styleSheet,      // the text of a style element
  none,            // anywhere else
};

class htmlContext {
 public:
  void feed(std::string_view text);

  htmlPlace place() const;
  // The attribute whose value is being read; empty outside a value.
  std::string_view attribute() const;

 private:
  enum class state {
    text,
    tagOpen,  // after "<" or "</"
    tagName,
    attributes,  // inside a tag, between or in attribute names
    beforeValue,
    doubleQuotedValue,
    singleQuotedValue,
    unquotedValue,
    declaration,  // after "<!": a doctype, or the start of a comment
    comment,
    rawText,  // inside title, textarea, style or script, up to its end tag
  };

  void feed(char c);
  void feedTag(char c);
  void feedRawText(char c);
  void startTag(char first);
  void closeTag();
  void leaveValue();

  state state_ = state::text;
  std::string element_;    // the tag being read, or the raw text element
  bool endTag_ = false;    // the tag being read is an end tag
  std::string attribute_;  // the last attribute name read in the tag
  bool readingName_ = false;  // the next name character continues attribute_
  bool valueEmpty_ = true;    // nothing stands yet in the attribute value
  std::string pending_;  // "<!" and what follows; the tail of a comment; "</" and part of a raw end tag
};

}  // namespace player
