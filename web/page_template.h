#pragma once
// The one HTML page of the browser mode, made from the template web/page.html
// and one screenData record.
//
// The template language is small, for this page only:
//   {{.Title}}                      a field read, escaped for where it stands
//   {{if .Warning}}...{{end}}       a condition on a text's emptiness or a truth
//   {{if .Links}}a{{else}}b{{end}}  with an alternative
//   {{range .Links}}<a href="{{.Path}}">{{.Label}}</a>{{else}}...{{end}}
//   {{style}} {{logo}}              the compiled-in style sheet and logo
// When the template is parsed, the HTML around each field read decides its
// escaping: element text and the title get HTML text escaping, a
// double-quoted attribute value attribute escaping, the whole value of a URL
// attribute (href, src, action ...) the URL filter and normalisation first.
// A read anywhere else (inside a tag, an unquoted value, a style or script
// element, an event handler or style attribute, a comment) fails the parse,
// so no value can reach the page unescaped.
//
// A parsed template is immutable and safe to render from several threads.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "reader/failure.h"
#include "web/screen_data.h"

// Receives the page piece by piece; false stops the rendering (the client
// has gone).
using pageSink = std::function<bool(std::string_view)>;

class htmlTemplate {
 public:
  struct resources {
    std::string_view styleSheet;   // goes into <style>; must not close it
    std::string_view logoDataUri;  // "data:image/svg+xml;base64,..."
  };

  static result<htmlTemplate> parse(std::string_view name, std::string_view text,
                                    const resources& compiledIn);

  // Writes the whole page; fails when the sink refuses a piece, and the
  // output then ends where it failed.
  outcome render(const screenData& data, const pageSink& sink) const;

  const std::string& name() const;

  struct body;  // the parsed nodes

 private:
  explicit htmlTemplate(std::shared_ptr<const body> parsed) : parsed_(std::move(parsed)) {}
  std::shared_ptr<const body> parsed_;
};

// Parses web/page.html into the template "player". The entry calls it at
// start, before the command line is read; later calls give the same outcome.
outcome preparePageTemplate();

// The prepared template; only after preparePageTemplate succeeded.
const htmlTemplate& pageTemplate();

// Escapes of the page, one per place where a value can stand.
void appendHtmlEscaped(std::string& out, std::string_view text);  // text, title, attribute
void appendUrlEscaped(std::string& out, std::string_view url);    // the whole href value

// What a refused link target becomes.
inline constexpr std::string_view refusedUrl = "#refused";
