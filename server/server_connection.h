#pragma once
// One client connection of the local server. Its steps read top to bottom:
// wait for a request, read the header, run the handler, write the answer,
// drop an unread body, and then the next request or the close. It lives on
// the serving thread; only the handler of a page request runs elsewhere.
// Between requests it holds no buffer, and once an answer is written
// nothing of it: what stays is bounded by the header limit.
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "handler/request_view.h"
#include "http/answer_budget.h"
#include "http/buffered_response.h"
#include "http/request_parser.h"
#include "server/local_server.h"
#include "server/server_core.h"

namespace player {

class serverConnection : public std::enable_shared_from_this<serverConnection> {
 public:
  serverConnection(localServer::core& server, boost::asio::ip::tcp::socket socket);

  void start();

  // The stop closes connections that have no request in progress.
  void closeIfIdle();

  void close();

 private:
  using steadyClock = std::chrono::steady_clock;
  enum class phase { waiting, reading, handling, writing, finishing, closed };
  // A connection's first request must bring its header in time from the
  // accept; a later one may be waited for up to the idle limit.
  enum class nextRequest { first, later };

  void closeAt(steadyClock::time_point at);
  void noDeadline();
  steadyClock::time_point headerDeadline() const;

  void waitForRequest(nextRequest next);
  void readFirstBytes(nextRequest next);
  void beginRequest();
  void parseHeader();
  bool skipEmptyLines();
  void readMoreHeader();
  void refuse(boost::beast::http::status status);
  void handle();
  static void runHandler(const requestHandler& handler, bufferedResponse& answer, const requestView& request);
  bool bodyCanBeDropped() const;
  void respond(bufferedResponse& answer);
  void write(answerBudget::hold held);
  void written(boost::beast::error_code error);
  void forgetAnswer();
  void dropBody();
  void dropWhatArrived();
  void finish();
  void linger();

  localServer::core& server_;
  boost::asio::ip::tcp::socket socket_;
  boost::asio::steady_timer deadline_;
  steadyClock::time_point closeAt_ = steadyClock::time_point::max();
  // Never more than headerBytes: the header, or what a drop has not taken.
  // Empty and given back while the connection waits for a request.
  boost::beast::flat_buffer buffer_;
  std::optional<requestParser> parser_;
  std::size_t headerBytesTaken_ = 0;  // of the current request, already parsed
  std::uint64_t dropBytesLeft_ = 0;   // of droppedReadBytes, while a body is dropped
  steadyClock::time_point requestStart_;
  steadyClock::time_point headerEnd_;
  phase phase_ = phase::waiting;
  std::optional<localServer::core::waitingList::iterator> waitingPlace_;
  // The answer being written, and what it counts in the server's budget;
  // both go once it is written.
  std::optional<boost::beast::http::response<boost::beast::http::string_body>> response_;
  std::optional<answerBudget::hold> responseHeld_;
  std::optional<boost::beast::http::response_serializer<boost::beast::http::string_body>> headOnly_;
  bool keepAlive_ = false;
};

}  // namespace player
