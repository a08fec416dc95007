#pragma once
// Reads a template text into nodes. The language is small, for the one page:
//
//   {{.Title}}                      a field, escaped for the place where it stands
//   {{if .Warning}}...{{end}}       a condition on a text's emptiness or a truth
//   {{if .Links}}a{{else}}b{{end}}  with an alternative
//   {{range .Links}}<a href="{{.Path}}">{{.Label}}</a>{{else}}...{{end}}
//   {{style}} {{logo}}              the compiled-in style sheet and logo
//
// The HTML around a field decides its escaping (html/html_context.h): element
// text gets the text escaping with its break opportunities, a title (which
// holds no elements) and a double-quoted attribute value the same without
// them, the whole value of a URL attribute the URL escaping. A field in
// any other place fails the parse, and so do a condition or loop that does
// not stand between elements (so every branch begins and ends there) and a
// text that ends inside a tag or element.
#include <string>
#include <string_view>
#include <vector>

#include "ground/failure.h"
#include "html/template_fields.h"

namespace player {

struct templateResources {
  std::string_view styleSheet;   // goes into <style>; must not close it
  std::string_view logoDataUri;  // "data:image/svg+xml;base64,..."
};

enum class valueEscaping { text, html, url };

struct templateNode {
  enum class kind { text, value, condition, loop };
  kind what = kind::text;
  std::string text;  // the template's own text, already in its final form
  const templateField* field = nullptr;
  valueEscaping escaping = valueEscaping::html;
  std::vector<templateNode> then;       // condition true, or the loop body
  std::vector<templateNode> otherwise;  // condition false, or the empty list
};

// Errors name the template and the line: "template player:12: ...".
result<std::vector<templateNode>> parseTemplate(std::string_view name, std::string_view text,
                                                const templateResources& compiledIn);

}  // namespace player
