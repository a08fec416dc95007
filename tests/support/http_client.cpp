/*
 * Sends raw request bytes over one loopback connection and parses the answers with Beast. Each
 * asynchronous operation sets pending, and state::run drives it until it ends or its timeout
 * cancels it. run returns only when no handler is left, which is why the handlers may capture
 * locals by reference. Bytes read past one answer stay in the buffer for the next receive.
 */
#include "tests/support/http_client.h"

#include <algorithm>
#include <array>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <stdexcept>

#include "tests/support/local_url.h"

namespace player {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// Field names compare without regard to ASCII case, whatever the locale: "Content-Type" equals
// "content-type".
bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

// Gives the first match when a field is repeated. An absent field and an empty one look alike
// here; has tells them apart.
std::string httpAnswer::field(std::string_view name) const {
  for (const auto& [fieldName, value] : fields) {
    if (sameName(fieldName, name)) return value;
  }
  return {};
}

bool httpAnswer::has(std::string_view name) const {
  for (const auto& entry : fields) {
    if (sameName(entry.first, name)) return true;
  }
  return false;
}

struct httpClient::state {
  asio::io_context io;
  tcp::socket socket{io};
  asio::steady_timer timer{io};
  beast::flat_buffer buffer;
  bool timedOut = false;

  // Runs the operation just started to its end. At the timeout it is
  // cancelled, not the connection closed, so that the connection can be
  // used on.
  void run(std::chrono::milliseconds timeout) {
    timedOut = false;
    timer.expires_after(timeout);
    timer.async_wait([this](beast::error_code error) {
      if (error) return;
      timedOut = true;
      socket.cancel();
    });
    // The previous run left the context stopped for lack of work.
    io.restart();
    // The operation's end cancels the timer; the timer's end cancels it.
    while (io.run_one() > 0) {
      // If the operation ended, the cancelled timer's handler returns at once and the loop runs
      // dry. If the timer fired first, pending is still true and the loop goes on until the
      // cancelled operation has reported.
      if (!pending) timer.cancel();
    }
  }
  bool pending = false;
};

httpClient::httpClient(unsigned short port) : state_(std::make_unique<state>()) {
  beast::error_code error;
  state_->socket.connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port), error);
  if (error) throw std::runtime_error("cannot connect to port " + std::to_string(port) + ": " + error.message());
  // Small writes go out at once instead of waiting for earlier ones to be acknowledged.
  state_->socket.set_option(tcp::no_delay(true), error);
}

httpClient::~httpClient() = default;

bool httpClient::send(std::string_view bytes) {
  beast::error_code error;
  state_->pending = true;
  asio::async_write(state_->socket, asio::buffer(bytes.data(), bytes.size()),
                    [&](beast::error_code written, std::size_t) {
                      error = written;
                      state_->pending = false;
                    });
  state_->run(std::chrono::seconds(5));
  // True means the system took all the bytes, not that the server has read them.
  return !error;
}

std::optional<httpAnswer> httpClient::receive(std::chrono::milliseconds timeout, bool toHead) {
  http::response_parser<http::string_body> parser;
  // A body over 64 MiB ends the read with an error, so no answer is returned.
  parser.body_limit(64 * 1024 * 1024);
  // An answer to HEAD may state a Content-Length with no body after it; without this the read
  // would wait for bytes that never come.
  parser.skip(toHead);
  beast::error_code error;
  state_->pending = true;
  http::async_read(state_->socket, state_->buffer, parser, [&](beast::error_code read, std::size_t) {
    error = read;
    state_->pending = false;
  });
  state_->run(timeout);
  // A timeout shows up here as the cancelled read's error, so it looks the same as a closed
  // connection or a malformed answer.
  if (error) return std::nullopt;
  const auto& message = parser.get();
  httpAnswer answer;
  answer.status = static_cast<int>(message.result_int());
  answer.reason = std::string(message.reason());
  // Repeated fields stay separate entries, in the order the message holds them.
  for (const auto& entry : message)
    answer.fields.emplace_back(std::string(entry.name_string()), std::string(entry.value()));
  answer.body = message.body();
  answer.keepAlive = message.keep_alive();
  return answer;
}

// Non-blocking reads on the socket itself, between short waits: the end seen
// by an earlier read is seen again by a plain read, but Asio's reactor would
// not report it a second time, and a readiness that comes between a read and
// the next wait is caught by the read after it.
bool httpClient::closedWithin(std::chrono::milliseconds timeout) {
  constexpr auto longestWait = std::chrono::milliseconds(50);
  // Bytes left from earlier answers are dropped, as is whatever the reads below bring in; only the
  // end matters.
  state_->buffer.clear();
  auto& socket = state_->socket;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  beast::error_code error;
  socket.non_blocking(true, error);
  bool closed = false;
  std::array<char, 4096> scratch;
  for (;;) {
    socket.read_some(asio::buffer(scratch), error);
    // Data came, so the end may lie right behind it: read again before waiting.
    if (!error) continue;
    if (error != asio::error::would_block && error != asio::error::try_again) {
      closed = true;  // the end, or a reset
      break;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    state_->pending = true;
    socket.async_wait(tcp::socket::wait_read, [&](beast::error_code) { state_->pending = false; });
    // With 120 ms left this waits at most 50, 50 and then about 20 ms. How the wait ended does not
    // matter, since the next read decides.
    state_->run(std::min(left, longestWait));
  }
  // Puts the socket back in its usual mode, as a connection still open can be used on.
  socket.non_blocking(false, error);
  return closed;
}

// moreFields goes in as it stands, so each field in it must end with CR LF, as in "X: 1\r\n"; the
// last CR LF closes the head.
std::string getRequest(std::string_view target, std::string_view host, std::string_view moreFields) {
  return "GET " + std::string(target) + " HTTP/1.1\r\nHost: " + std::string(host) + "\r\n" + std::string(moreFields) +
         "\r\n";
}

std::string stopRequest(unsigned short port) {
  // Host and Origin share this text, so the request looks like one from the server's own page.
  const std::string host = hostOf(port);
  return "POST /beenden HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://" + host + "\r\nContent-Length: 0\r\n\r\n";
}

std::optional<httpAnswer> sendAndReceive(unsigned short port, std::string_view request,
                                         std::chrono::milliseconds timeout) {
  // A refused connection throws here, while a failed send or receive returns nothing.
  httpClient client(port);
  if (!client.send(request)) return std::nullopt;
  return client.receive(timeout);
}

}  // namespace player
