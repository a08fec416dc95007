#pragma once
// What the handler writes, kept until the connection sends it: the handler
// may run on another thread than the connection.
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <string_view>

#include "web/request_handler.h"

namespace player {

class bufferedResponse final : public responseWriter {
 public:
  void setHeader(std::string_view name, std::string_view value) override;
  void writeStatus(int status) override;
  bool write(std::string_view bytes) override;

  // Nothing written at all is an empty 200, as with any HTTP server.
  int status() const { return status_; }

  boost::beast::http::response<boost::beast::http::string_body> message;
  bool fault = false;  // the handler ended with an exception

 private:
  bool statusSent_ = false;
  int status_ = 200;
};

}  // namespace player
