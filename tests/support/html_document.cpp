/*
 * Parses a page once into a libxml2 tree and answers each query with a fresh XPath context.
 * Results are copied into strings and htmlNode values, so they outlive the document. A bad
 * expression is recorded as a test failure and yields an empty result.
 */
#include "tests/support/html_document.h"

#include <gtest/gtest.h>
#include <libxml/HTMLparser.h>
#include <libxml/xpath.h>

namespace player {

namespace {

std::string stringOf(const xmlChar* text) {
  return text == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(text));
}

// libxml2 hands out an allocated copy here, which the caller must free with xmlFree.
std::string contentOf(xmlNodePtr node) {
  xmlChar* content = xmlNodeGetContent(node);
  std::string text = stringOf(content);
  xmlFree(content);
  return text;
}

// Frees both on every way out of a query, the object before its context; either may still be null.
struct xpathResult {
  xmlXPathContextPtr context = nullptr;
  xmlXPathObjectPtr object = nullptr;
  ~xpathResult() {
    xmlXPathFreeObject(object);
    xmlXPathFreeContext(context);
  }
};

}  // namespace

// The pointer leads into this node's own list, so it must not outlive the node. Names must match
// exactly, including case.
const std::string* htmlNode::attribute(std::string_view attributeName) const {
  for (const auto& [key, value] : attributes) {
    if (key == attributeName) return &value;
  }
  return nullptr;
}

htmlDocument::htmlDocument(std::string_view html) {
  // The parser repairs faulty markup as it goes, and NONET keeps it from loading anything over the
  // network.
  document_ = htmlReadMemory(html.data(), static_cast<int>(html.size()), "page.html", "UTF-8",
                             HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
}

htmlDocument::~htmlDocument() {
  if (document_ != nullptr) xmlFreeDoc(static_cast<htmlDocPtr>(document_));
}

std::vector<htmlNode> htmlDocument::select(const std::string& xpath) const {
  std::vector<htmlNode> nodes;
  if (document_ == nullptr) return nodes;
  xpathResult found;
  found.context = xmlXPathNewContext(static_cast<htmlDocPtr>(document_));
  found.object = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(xpath.c_str()), found.context);
  EXPECT_NE(found.object, nullptr) << "bad XPath " << xpath;
  // The node set is also null when the expression gives a string or number, such as "count(//p)";
  // that selects nothing.
  if (found.object == nullptr || found.object->nodesetval == nullptr) return nodes;
  for (int i = 0; i < found.object->nodesetval->nodeNr; ++i) {
    xmlNodePtr node = found.object->nodesetval->nodeTab[i];
    htmlNode each{stringOf(node->name), contentOf(node), {}};
    // Only elements have the properties field; a selected attribute is a different, smaller struct
    // behind the same pointer type.
    if (node->type == XML_ELEMENT_NODE) {
      for (xmlAttrPtr attribute = node->properties; attribute != nullptr; attribute = attribute->next) {
        each.attributes.emplace_back(stringOf(attribute->name), contentOf(reinterpret_cast<xmlNodePtr>(attribute)));
      }
    }
    nodes.push_back(std::move(each));
  }
  return nodes;
}

std::string htmlDocument::text(const std::string& xpath) const {
  const auto nodes = select(xpath);
  // The failure does not stop the test, so the return below must cope with any number of nodes.
  EXPECT_EQ(nodes.size(), 1u) << xpath;
  return nodes.size() == 1 ? nodes.front().text : std::string();
}

std::string htmlDocument::evaluate(const std::string& xpath) const {
  if (document_ == nullptr) return {};
  xpathResult found;
  found.context = xmlXPathNewContext(static_cast<htmlDocPtr>(document_));
  found.object = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(xpath.c_str()), found.context);
  EXPECT_NE(found.object, nullptr) << "bad XPath " << xpath;
  if (found.object == nullptr) return {};
  // Any result type becomes text: "count(//p)" on a page with three paragraphs gives "3".
  xmlChar* value = xmlXPathCastToString(found.object);
  std::string text = stringOf(value);
  xmlFree(value);
  return text;
}

}  // namespace player
