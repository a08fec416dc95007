#include "http/request_parser.h"

#include <boost/beast/http/error.hpp>

namespace player {

namespace http = boost::beast::http;

requestView requestParser::view() const {
  requestView request;
  request.method = method_;
  request.target = target_;
  request.host = host_;
  request.repeatedHost = hosts_ > 1;
  // Any Transfer-Encoding leaves the length undeclared, whatever coding it
  // names.
  if (transferEncoded()) {
    request.bodyLength = std::nullopt;
  } else {
    request.bodyLength = content_length().value_or(0);
  }
  request.secFetchSite = secFetchSite_;
  request.origin = origin_;
  return request;
}

void requestParser::on_request_impl(http::verb method, string_view methodText, string_view target, int,
                                    error_code&) {
  verb_ = method;
  method_.assign(methodText.data(), methodText.size());
  target_.assign(target.data(), target.size());
}

// A request parser never reads a status line.
void requestParser::on_response_impl(int, string_view, int, error_code& error) { error = http::error::bad_version; }

void requestParser::on_field_impl(http::field name, string_view, string_view value, error_code&) {
  if (is_header_done()) return;  // a trailer: its fields count for nothing
  const auto keepFirst = [&](std::string& kept, bool& seen) {
    if (!seen) kept.assign(value.data(), value.size());
    seen = true;
  };
  switch (name) {
    case http::field::host:
      if (hosts_++ == 0) host_.assign(value.data(), value.size());
      break;
    case http::field::transfer_encoding:
      ++transferEncodings_;
      break;
    case http::field::origin:
      keepFirst(origin_, originSeen_);
      break;
    case http::field::sec_fetch_site:
      keepFirst(secFetchSite_, secFetchSiteSeen_);
      break;
    default:
      break;
  }
}

}  // namespace player
