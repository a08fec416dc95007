#pragma once
// The parser of one request: Beast's HTTP/1.1 parser with only what the
// handler and the connection read kept (the request line, the Host, the
// origin fields, whether a Transfer-Encoding came), every other field
// checked and forgotten, and a body that no route takes read and thrown
// away. So a header of thousands of tiny fields holds no more than its bytes
// once parsed, and a trailer nothing at all.
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/http/verb.hpp>
#include <boost/optional.hpp>
#include <cstddef>
#include <cstdint>
#include <string>

#include "handler/request_view.h"

namespace player {

class requestParser final : public boost::beast::http::basic_parser<true> {
 public:
  // The request as the handler sees it; the views point into the parser.
  requestView view() const;
  bool isHead() const { return verb_ == boost::beast::http::verb::head; }
  // Whether any Transfer-Encoding came, whatever coding it names.
  bool transferEncoded() const { return transferEncodings_ > 0; }

 private:
  using string_view = boost::beast::string_view;
  using error_code = boost::beast::error_code;

  void on_request_impl(boost::beast::http::verb method, string_view methodText, string_view target, int version,
                       error_code& error) override;
  void on_response_impl(int, string_view, int, error_code& error) override;
  void on_field_impl(boost::beast::http::field name, string_view nameText, string_view value,
                     error_code&) override;
  void on_header_impl(error_code&) override {}
  void on_body_init_impl(const boost::optional<std::uint64_t>&, error_code&) override {}
  std::size_t on_body_impl(string_view body, error_code&) override { return body.size(); }
  void on_chunk_header_impl(std::uint64_t, string_view, error_code&) override {}
  std::size_t on_chunk_body_impl(std::uint64_t, string_view body, error_code&) override { return body.size(); }
  void on_finish_impl(error_code&) override {}

  boost::beast::http::verb verb_ = boost::beast::http::verb::unknown;
  std::string method_;
  std::string target_;
  std::string host_;
  int hosts_ = 0;
  int transferEncodings_ = 0;
  std::string secFetchSite_;
  bool secFetchSiteSeen_ = false;
  std::string origin_;
  bool originSeen_ = false;
};

}  // namespace player
