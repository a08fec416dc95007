#pragma once
// A rendered page parsed by libxml2's HTML parser, queried with XPath, so
// that tests check the structure a browser would see, not substrings.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace player {

struct htmlNode {
  std::string name;                                         // element name, lower case
  std::string text;                                         // all text inside, concatenated
  std::vector<std::pair<std::string, std::string>> attributes;  // in document order

  // The attribute's value, or nothing when absent.
  const std::string* attribute(std::string_view attributeName) const;
};

class htmlDocument {
 public:
  explicit htmlDocument(std::string_view html);
  ~htmlDocument();
  htmlDocument(const htmlDocument&) = delete;
  htmlDocument& operator=(const htmlDocument&) = delete;

  bool parsed() const { return document_ != nullptr; }

  // The elements (or attributes, as nodes with their value as text) that an
  // XPath expression selects, in document order.
  std::vector<htmlNode> select(const std::string& xpath) const;
  std::size_t count(const std::string& xpath) const { return select(xpath).size(); }
  // The text of the single selected node; empty, with a test failure, when
  // the expression does not select exactly one.
  std::string text(const std::string& xpath) const;
  // The value of an XPath string expression, e.g. "string(//h1)".
  std::string evaluate(const std::string& xpath) const;

 private:
  void* document_ = nullptr;  // htmlDocPtr; kept opaque so tests need no libxml2 headers
};

}  // namespace player
