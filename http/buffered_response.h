#pragma once
// What the handler writes, kept until the connection sends it: the handler
// may run on another thread than the connection. The answer counts in the
// server's budget for answers until it has been written.
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cstddef>
#include <optional>
#include <string_view>

#include "handler/request_handler.h"
#include "http/answer_budget.h"

namespace player {

class bufferedResponse final : public responseWriter {
 public:
  explicit bufferedResponse(answerBudget& budget) : budget_(budget) {}

  bool reserve(std::size_t bytes) override;
  void setHeader(std::string_view name, std::string_view value) override;
  void writeStatus(int status) override;
  bool write(std::string_view bytes) override;

  // Once the handler has returned: the body gives back the room it grew
  // into and did not fill, and held counts what the answer takes, whether
  // or not the handler asked for room.
  void complete();

  // Nothing written at all is an empty 200, as with any HTTP server.
  int status() const { return status_; }

  boost::beast::http::response<boost::beast::http::string_body> message;
  std::optional<answerBudget::hold> held;
  bool fault = false;  // the handler ended with an exception

 private:
  answerBudget& budget_;
  bool statusSent_ = false;
  int status_ = 200;
};

}  // namespace player
