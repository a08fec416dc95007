#include "exchange/request_line.h"

#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/string.hpp>

#include "ground/percent_coding.h"

namespace player {

namespace {

// The serializer escapes quotation marks, backslashes and control characters;
// these are escaped as well, so that the line is safe inside HTML and
// JavaScript wherever a reader might echo it. They can only occur inside
// strings, so the whole text can be rewritten.
std::string escapeMarkupCharacters(std::string_view json) {
  std::string out;
  out.reserve(json.size());
  for (std::size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else if (json.substr(i, 3) == "\xE2\x80\xA8") {
      out += "\\u2028";
      i += 2;
    } else if (json.substr(i, 3) == "\xE2\x80\xA9") {
      out += "\\u2029";
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::optional<readerRequest> makeReaderRequest(std::string_view host, const parsedReaderPath& path) {
  readerRequest request;
  request.Host = host;
  request.Path = path.pathPart;
  if (!path.queryPart.empty()) {
    std::string_view query = path.queryPart;
    if (query.starts_with("q=")) query.remove_prefix(2);
    auto text = queryComponentDecode(query);
    if (!text) return std::nullopt;
    request.Query = std::move(*text);
  }
  return request;
}

std::optional<std::string> requestLine(const readerRequest& request) {
  // boost::json::object keeps the members in the order of insertion.
  boost::json::object object;
  object["tivra"] = request.Tivra;
  object["method"] = request.Method;
  object["host"] = request.Host;
  object["path"] = request.Path;
  if (request.Query) {
    boost::json::object query;
    query["q"] = *request.Query;
    object["query"] = std::move(query);
  }
  std::string line = escapeMarkupCharacters(boost::json::serialize(object));
  line += '\n';
  if (line.size() > maxRequestLineBytes) return std::nullopt;
  return line;
}

std::optional<std::string> readerRequestLine(std::string_view host, const parsedReaderPath& path) {
  const auto request = makeReaderRequest(host, path);
  if (!request) return std::nullopt;
  return requestLine(*request);
}

}  // namespace player
