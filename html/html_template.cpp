#include "html/html_template.h"

#include <vector>

#include "html/html_escaping.h"

namespace player {

struct htmlTemplate::body {
  std::string name;
  std::vector<templateNode> nodes;
};

namespace {

// Collects the output in pieces of a few kilobytes, so that the sink sees
// few large writes.
class bufferedSink {
 public:
  explicit bufferedSink(const pageSink& sink) : sink_(sink) { buffer_.reserve(flushAt * 2); }

  std::string& buffer() { return buffer_; }

  bool maybeFlush() { return buffer_.size() < flushAt || flush(); }
  bool flush() {
    if (buffer_.empty()) return true;
    const bool written = sink_(buffer_);
    buffer_.clear();
    return written;
  }

 private:
  static constexpr std::size_t flushAt = 8192;
  const pageSink& sink_;
  std::string buffer_;
};

void appendValue(std::string& out, valueEscaping escaping, std::string_view value) {
  switch (escaping) {
    case valueEscaping::text:
      return appendTextEscaped(out, value);
    case valueEscaping::html:
      return appendHtmlEscaped(out, value);
    case valueEscaping::url:
      return appendUrlEscaped(out, value);
  }
}

bool renderNodes(const std::vector<templateNode>& nodes, const fieldScope& scope, bufferedSink& out) {
  for (const templateNode& piece : nodes) {
    switch (piece.what) {
      case templateNode::kind::text:
        out.buffer() += piece.text;
        break;
      case templateNode::kind::value:
        appendValue(out.buffer(), piece.escaping, fieldText(*piece.field, scope));
        break;
      case templateNode::kind::condition:
        if (!renderNodes(fieldHolds(*piece.field, scope) ? piece.then : piece.otherwise, scope, out)) return false;
        break;
      case templateNode::kind::loop: {
        const auto links = fieldLinks(*piece.field, scope);
        if (links.empty() && !renderNodes(piece.otherwise, scope, out)) return false;
        for (const readerLink& link : links) {
          if (!renderNodes(piece.then, {scope.data, &link}, out)) return false;
        }
        break;
      }
    }
    if (!out.maybeFlush()) return false;
  }
  return true;
}

}  // namespace

result<htmlTemplate> htmlTemplate::parse(std::string_view name, std::string_view text, const resources& compiledIn) {
  auto nodes = TRY(parseTemplate(name, text, compiledIn));
  return htmlTemplate(std::make_shared<const body>(body{std::string(name), std::move(nodes)}));
}

outcome htmlTemplate::render(const screenData& data, const pageSink& sink) const {
  bufferedSink out(sink);
  if (!renderNodes(parsed_->nodes, {data}, out) || !out.flush()) {
    return fail("template " + parsed_->name + ": the page could not be written");
  }
  return {};
}

const std::string& htmlTemplate::name() const { return parsed_->name; }

}  // namespace player
