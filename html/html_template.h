#pragma once
// A parsed HTML template (its language: html/template_parser.h) that renders
// one screenData record, every value escaped for where it stands.
//
//   auto page = htmlTemplate::parse("t", "<h1>{{.Title}}</h1>", {});
//   page->render(data, [&](std::string_view bytes) { return send(bytes); });
//
// A parsed template is immutable and safe to render from several threads.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "ground/failure.h"
#include "html/screen_data.h"
#include "html/template_parser.h"

namespace player {

// Receives the page piece by piece; false stops the rendering (the client
// has gone).
using pageSink = std::function<bool(std::string_view)>;

class htmlTemplate {
 public:
  using resources = templateResources;

  static result<htmlTemplate> parse(std::string_view name, std::string_view text, const resources& compiledIn);

  // Writes the whole page; fails when the sink refuses a piece, and the
  // output then ends where it failed.
  outcome render(const screenData& data, const pageSink& sink) const;

  const std::string& name() const;

  struct body;  // the parsed nodes

 private:
  explicit htmlTemplate(std::shared_ptr<const body> parsed) : parsed_(std::move(parsed)) {}
  std::shared_ptr<const body> parsed_;
};

}  // namespace player
