#include "app/local_server.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using steadyClock = std::chrono::steady_clock;

namespace {

class connection;

std::string_view view(beast::string_view text) { return {text.data(), text.size()}; }

// The Date field, an IMF-fixdate such as "Sun, 06 Nov 1994 08:49:37 GMT".
std::string httpDate(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  static constexpr std::array<const char*, 7> dayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr std::array<const char*, 12> monthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const auto day = floor<days>(when);
  const year_month_day date(day);
  const hh_mm_ss time(floor<seconds>(when - day));
  char text[40];
  std::snprintf(text, sizeof text, "%s, %02u %s %04d %02d:%02d:%02d GMT", dayNames[weekday(day).c_encoding()],
                static_cast<unsigned>(date.day()), monthNames[static_cast<unsigned>(date.month()) - 1],
                static_cast<int>(date.year()), static_cast<int>(time.hours().count()),
                static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()));
  return text;
}

// The Date field of the current second, formatted once a second rather
// than for every answer. Used by the serving thread alone.
class currentHttpDate {
 public:
  const std::string& text() {
    const auto now = std::chrono::system_clock::now();
    const auto second = std::chrono::floor<std::chrono::seconds>(now);
    if (second != second_) {
      second_ = second;
      text_ = httpDate(second);
    }
    return text_;
  }

 private:
  std::chrono::system_clock::time_point second_;
  std::string text_;
};

// What the handler writes, kept until the connection sends it.
class bufferedResponse final : public responseWriter {
 public:
  void setHeader(std::string_view name, std::string_view value) override {
    if (!statusSent_) message.set(beast::string_view(name.data(), name.size()), value);
  }
  void writeStatus(int status) override {
    if (statusSent_) return;
    statusSent_ = true;
    status_ = status;
  }
  bool write(std::string_view bytes) override {
    writeStatus(200);
    message.body().append(bytes);
    return true;
  }

  // Nothing written at all is an empty 200, as with any HTTP server.
  int status() const { return status_; }

  http::response<http::string_body> message;
  bool fault = false;  // the handler ended with an exception

 private:
  bool statusSent_ = false;
  int status_ = 200;
};

}  // namespace

// What the listener, the connections, the handler threads and the stopping
// threads share.
struct localServer::core : std::enable_shared_from_this<localServer::core> {
  explicit core(const serverLimits& settings) : limits(settings), handlerPool(settings.handlerThreads) {}

  void startAccepting();
  void accepted(const beast::error_code& error, tcp::socket socket);
  void shutdown();
  void closeListenerAndIdleConnections();
  void fail(std::string message);
  void forget(connection* closed);

  const serverLimits limits;
  std::string localAddress;
  requestHandler handler;

  // Shared with the stopping threads, under the mutex.
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t openConnections = 0;
  bool listenerClosed = false;
  bool firstStopReturned = false;
  std::optional<failure> serveFailure;

  std::atomic<bool> stopping{false};
  std::atomic<int> handlersInFlight{0};
  std::atomic<int> stopCallsInFlight{0};

  // The serving thread's own.
  currentHttpDate date;
  std::unordered_map<connection*, std::weak_ptr<connection>> connections;
  std::chrono::milliseconds acceptPause{0};

  // Declared after everything a connection uses, so that connections still
  // queued in it when it is destroyed find all of that alive.
  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  asio::steady_timer acceptRetry{io};
  // Destroyed first, so no handler is still running when the rest goes.
  asio::thread_pool handlerPool;
};

namespace {

// A request body that is read and thrown away: no route takes one, so none
// of it is kept.
struct droppedBody {
  struct value_type {};
  class reader {
   public:
    template <bool isRequest, class Fields>
    reader(http::header<isRequest, Fields>&, value_type&) {}
    void init(const boost::optional<std::uint64_t>&, beast::error_code& error) { error = {}; }
    template <class Buffers>
    std::size_t put(const Buffers& buffers, beast::error_code& error) {
      error = {};
      return beast::buffer_bytes(buffers);
    }
    void finish(beast::error_code& error) { error = {}; }
  };
};

// One client connection. Its steps read top to bottom: wait for a request,
// read the header, run the handler on the pool, write the answer, drop an
// unread body, and then the next request or the close.
class connection : public std::enable_shared_from_this<connection> {
 public:
  connection(localServer::core& server, tcp::socket socket)
      : server_(server),
        socket_(std::move(socket)),
        deadline_(socket_.get_executor()),
        buffer_(server.limits.headerBytes) {}

  void start() { waitForRequest(true); }

  // The stop closes connections that have no request in progress.
  void closeIfIdle() {
    if (phase_ == phase::waiting) close();
  }

  void close() {
    if (phase_ == phase::closed) return;
    phase_ = phase::closed;
    closeAt_ = steadyClock::time_point::max();
    deadline_.cancel();
    beast::error_code ignored;
    socket_.close(ignored);
    server_.forget(this);
  }

 private:
  enum class phase { waiting, reading, handling, writing, finishing, closed };

  // The one clock of the current phase: the connection closes at this time
  // unless a later phase has set another. Reads and writes leave it alone,
  // so a client that keeps sending, or keeps reading a little, cannot push
  // it back.
  void closeAt(steadyClock::time_point at) {
    if (phase_ == phase::closed) return;
    closeAt_ = at;
    deadline_.expires_at(at);
    deadline_.async_wait([self = shared_from_this()](beast::error_code error) {
      // A wait that a newer setting replaced may still arrive: only the
      // newest time counts.
      if (!error && steadyClock::now() >= self->closeAt_) self->close();
    });
  }

  // While the handler runs, the connection neither reads nor writes.
  void noDeadline() {
    closeAt_ = steadyClock::time_point::max();
    deadline_.cancel();
  }

  steadyClock::time_point headerDeadline() const {
    return requestStart_ + std::min(server_.limits.headerTime, server_.limits.readTime);
  }

  void waitForRequest(bool fresh) {
    phase_ = phase::waiting;
    if (server_.stopping) return close();
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(server_.limits.headerBytes));
    // An oversized declared body is the close after the answer, not an
    // error before the handler has seen the request.
    parser_->body_limit(boost::none);
    headerBytesTaken_ = 0;
    if (buffer_.size() > 0) {  // the client sent the next request already
      beginRequest();
      return parseHeader();
    }
    // A new connection must bring its header in time from the start; a
    // persistent one may wait for its next request up to the idle limit.
    if (fresh) {
      requestStart_ = steadyClock::now();
      closeAt(headerDeadline());
    } else {
      closeAt(steadyClock::now() + server_.limits.idleTime);
    }
    socket_.async_read_some(buffer_.prepare(server_.limits.headerBytes),
                            [self = shared_from_this(), fresh](beast::error_code error, std::size_t got) {
                              if (error) return self->close();
                              self->buffer_.commit(got);
                              if (fresh) {
                                self->phase_ = phase::reading;
                              } else {
                                self->beginRequest();
                              }
                              self->parseHeader();
                            });
  }

  void beginRequest() {
    requestStart_ = steadyClock::now();
    phase_ = phase::reading;
    closeAt(headerDeadline());
  }

  // The parser is given at most what is left of the header allowance, so
  // that pieces and the request line count towards the same total.
  void parseHeader() {
    for (;;) {
      const std::size_t allowance = server_.limits.headerBytes - headerBytesTaken_;
      const asio::const_buffer piece(buffer_.data().data(), std::min(allowance, buffer_.size()));
      beast::error_code error;
      const std::size_t used = parser_->put(piece, error);
      buffer_.consume(used);
      headerBytesTaken_ += used;
      if (parser_->is_header_done() && !error) return handle();
      if (error == http::error::need_more) {
        if (buffer_.size() >= server_.limits.headerBytes - headerBytesTaken_)
          return refuse(http::status::request_header_fields_too_large);
        return readMoreHeader();
      }
      if (error == http::error::header_limit) return refuse(http::status::request_header_fields_too_large);
      if (error) return refuse(http::status::bad_request);
    }
  }

  // The header's deadline was set when the request began.
  void readMoreHeader() {
    const std::size_t room = server_.limits.headerBytes - headerBytesTaken_ - buffer_.size();
    socket_.async_read_some(buffer_.prepare(room), [self = shared_from_this()](beast::error_code error, std::size_t got) {
      if (error) return self->close();
      self->buffer_.commit(got);
      self->parseHeader();
    });
  }

  // The server's own answer to a request that never reaches the handler;
  // the connection ends after it.
  void refuse(http::status status) {
    response_ = {};
    response_.result(status);
    response_.set(http::field::content_type, "text/plain; charset=utf-8");
    response_.set(http::field::date, server_.date.text());
    response_.body() = std::to_string(response_.result_int()) + " " + std::string(view(response_.reason()));
    response_.keep_alive(false);
    response_.prepare_payload();
    keepAlive_ = false;
    phase_ = phase::writing;
    closeAt(steadyClock::now() + server_.limits.writeTime);
    http::async_write(socket_, response_, [self = shared_from_this()](beast::error_code error, std::size_t) {
      if (error) return self->close();
      self->finish();
    });
  }

  void handle() {
    phase_ = phase::handling;
    noDeadline();
    headerEnd_ = steadyClock::now();
    const requestView request = requestFields();
    // Only an answer that may wait for a page fetch leaves this thread; the
    // others are quicker done here than handed over and back.
    if (!server_.handler.mayFetch(request)) {
      bufferedResponse answer;
      runHandler(server_.handler, answer, request);
      return respond(answer);
    }
    ++server_.handlersInFlight;
    asio::post(server_.handlerPool, [self = shared_from_this(), request]() mutable {
      // The serving thread leaves the connection alone while the handler
      // runs, so the request's views stay valid.
      localServer::core& server = self->server_;
      auto answer = std::make_shared<bufferedResponse>();
      runHandler(server.handler, *answer, request);
      // The connection goes back to the serving thread, which may end it
      // there; this thread touches it no more.
      asio::post(server.io, [self = std::move(self), answer] { self->respond(*answer); });
      --server.handlersInFlight;
    });
  }

  static void runHandler(const requestHandler& handler, bufferedResponse& answer, const requestView& request) {
    try {
      handler(answer, request);
    } catch (...) {
      answer.fault = true;  // no answer: the connection is closed
    }
  }

  requestView requestFields() const {
    const auto& request = parser_->get();
    requestView fields;
    fields.method = view(request.method_string());
    fields.target = view(request.target());
    if (const auto host = request.find(http::field::host); host != request.end()) fields.host = view(host->value());
    fields.repeatedHost = request.count(http::field::host) > 1;
    // Any Transfer-Encoding leaves the length undeclared, whatever coding it
    // names.
    if (request.count(http::field::transfer_encoding) > 0) {
      fields.bodyLength = std::nullopt;
    } else {
      fields.bodyLength = parser_->content_length().value_or(0);
    }
    if (const auto site = request.find("Sec-Fetch-Site"); site != request.end())
      fields.secFetchSite = view(site->value());
    if (const auto origin = request.find(http::field::origin); origin != request.end())
      fields.origin = view(origin->value());
    return fields;
  }

  // Whether what is left of the request body can be read and dropped.
  bool bodyCanBeDropped() const {
    const auto& request = parser_->get();
    // A coding other than chunked leaves no way to find the body's end.
    if (request.count(http::field::transfer_encoding) > 0 && !parser_->chunked()) return false;
    if (parser_->is_done()) return true;
    if (const auto length = parser_->content_length()) return *length <= server_.limits.droppedBodyBytes;
    return true;  // chunked: read up to the bounds
  }

  void respond(bufferedResponse& answer) {
    if (phase_ == phase::closed) return;
    const int status = answer.status();
    if (answer.fault || status < 100 || status > 999) return close();
    // A write that fits into the socket's buffer would finish before an
    // expired deadline could stop it.
    const auto writeDeadline = headerEnd_ + server_.limits.writeTime;
    if (steadyClock::now() >= writeDeadline) return close();
    response_ = std::move(answer.message);
    response_.result(static_cast<unsigned>(status));
    if (status < 200 || status == 204 || status == 304) {
      response_.body().clear();  // these carry neither a body nor its length
    } else {
      response_.prepare_payload();
    }
    response_.set(http::field::date, server_.date.text());
    keepAlive_ = parser_->keep_alive() && !server_.stopping && bodyCanBeDropped();
    response_.keep_alive(keepAlive_);

    phase_ = phase::writing;
    closeAt(writeDeadline);
    auto written = [self = shared_from_this()](beast::error_code error, std::size_t) { self->written(error); };
    if (parser_->get().method() == http::verb::head) {
      headOnly_.emplace(response_);
      http::async_write_header(socket_, *headOnly_, std::move(written));
    } else {
      http::async_write(socket_, response_, std::move(written));
    }
  }

  void written(beast::error_code error) {
    headOnly_.reset();
    if (error) return close();
    if (!keepAlive_) return finish();
    if (!parser_->is_done()) return dropBody();
    waitForRequest(false);
  }

  // The rest of the body is read and thrown away, by the read limit of its
  // request and within droppedReadBytes in all.
  void dropBody() {
    phase_ = phase::reading;
    parser_->body_limit(server_.limits.droppedBodyBytes);
    parser_->eager(true);
    dropBytesLeft_ = server_.limits.droppedReadBytes;
    closeAt(requestStart_ + server_.limits.readTime);
    dropWhatArrived();
  }

  void dropWhatArrived() {
    while (buffer_.size() > 0 && !parser_->is_done()) {
      beast::error_code error;
      const std::size_t used = parser_->put(buffer_.data(), error);
      buffer_.consume(used);
      if (error && error != http::error::need_more) return close();
      if (error || used == 0) break;
    }
    if (parser_->is_done()) return waitForRequest(false);
    // The parser takes a chunk line or the trailer only once it is whole in
    // the buffer, so one that does not fit there ends the connection.
    const std::size_t room = static_cast<std::size_t>(
        std::min<std::uint64_t>(buffer_.max_size() - buffer_.size(), dropBytesLeft_));
    if (room == 0) return close();
    socket_.async_read_some(buffer_.prepare(room), [self = shared_from_this()](beast::error_code error, std::size_t got) {
      if (error) return self->close();
      self->buffer_.commit(got);
      self->dropBytesLeft_ -= got;
      self->dropWhatArrived();
    });
  }

  void finish() {
    phase_ = phase::finishing;
    beast::error_code error;
    socket_.shutdown(tcp::socket::shutdown_send, error);
    if (error) return close();
    closeAt(steadyClock::now() + server_.limits.lingerTime);
    linger();
  }

  void linger() {
    socket_.async_read_some(asio::buffer(scratch_), [self = shared_from_this()](beast::error_code error, std::size_t) {
      if (error) return self->close();  // the client's end, or the linger time is over
      self->linger();
    });
  }

  localServer::core& server_;
  tcp::socket socket_;
  asio::steady_timer deadline_;
  steadyClock::time_point closeAt_ = steadyClock::time_point::max();
  // Never more than headerBytes: the header, or what a drop has not taken.
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<droppedBody>> parser_;
  std::size_t headerBytesTaken_ = 0;  // of the current request, already parsed
  std::uint64_t dropBytesLeft_ = 0;   // of droppedReadBytes, while a body is dropped
  steadyClock::time_point requestStart_;
  steadyClock::time_point headerEnd_;
  phase phase_ = phase::waiting;
  http::response<http::string_body> response_;
  std::optional<http::response_serializer<http::string_body>> headOnly_;
  bool keepAlive_ = false;
  std::array<char, 4096> scratch_{};
};

bool temporaryAcceptError(const beast::error_code& error) {
  return error == asio::error::no_descriptors || error == asio::error::no_buffer_space ||
         error == asio::error::no_memory || error == asio::error::connection_aborted ||
         error == std::errc::too_many_files_open_in_system;
}

// Cores whose handlers were still running when their server went; they end
// with the process. Reachable, so that leak checkers see no loss.
void keepUntilExit(std::shared_ptr<localServer::core> server) {
  static std::mutex mutex;
  static auto* kept = new std::vector<std::shared_ptr<localServer::core>>;
  const std::lock_guard lock(mutex);
  kept->push_back(std::move(server));
}

}  // namespace

void localServer::core::startAccepting() {
  acceptor.async_accept(
      [this](const beast::error_code& error, tcp::socket socket) { accepted(error, std::move(socket)); });
}

void localServer::core::accepted(const beast::error_code& error, tcp::socket socket) {
  if (!acceptor.is_open() || stopping) return;  // the stop closed the listener; socket closes with itself
  if (error) {
    if (!temporaryAcceptError(error)) {
      return fail("Der lokale Server nimmt keine Verbindungen mehr an: " + error.message());
    }
    acceptPause = std::clamp(acceptPause * 2, limits.acceptPauseFirst, limits.acceptPauseLast);
    acceptRetry.expires_after(acceptPause);
    acceptRetry.async_wait([this](const beast::error_code& cancelled) {
      if (!cancelled) startAccepting();
    });
    return;
  }
  acceptPause = std::chrono::milliseconds(0);
  beast::error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);  // answers go out at once, not after a delayed ack
  auto client = std::make_shared<connection>(*this, std::move(socket));
  connections.emplace(client.get(), client);
  {
    const std::lock_guard lock(mutex);
    ++openConnections;
  }
  client->start();
  startAccepting();
}

void localServer::core::forget(connection* closed) {
  connections.erase(closed);
  {
    const std::lock_guard lock(mutex);
    --openConnections;
  }
  changed.notify_all();
}

void localServer::core::closeListenerAndIdleConnections() {
  beast::error_code ignored;
  acceptor.close(ignored);
  acceptRetry.cancel();
  {
    const std::lock_guard lock(mutex);
    listenerClosed = true;
  }
  changed.notify_all();
  std::vector<std::shared_ptr<connection>> idle;
  for (const auto& [address, client] : connections) {
    if (auto alive = client.lock()) idle.push_back(std::move(alive));
  }
  for (const auto& client : idle) client->closeIfIdle();
}

void localServer::core::shutdown() {
  const auto deadline = steadyClock::now() + limits.shutdownGrace;
  ++stopCallsInFlight;
  stopping = true;
  // Busy connections close themselves when their answer is out.
  asio::post(io, [this] { closeListenerAndIdleConnections(); });
  if (io.get_executor().running_in_this_thread()) {
    // Waiting here would hold up the very connections waited for.
    try {
      std::thread([self = weak_from_this()] {
        if (const auto server = self.lock()) server->shutdown();
      }).detach();
      --stopCallsInFlight;
      return;
    } catch (const std::system_error&) {
      // No thread to wait on: the stop then ends serving without grace.
    }
  } else {
    std::unique_lock lock(mutex);
    changed.wait_until(lock, deadline,
                       [this] { return (listenerClosed && openConnections == 0) || firstStopReturned; });
  }
  {
    const std::lock_guard lock(mutex);
    firstStopReturned = true;
  }
  changed.notify_all();
  io.stop();
  --stopCallsInFlight;
}

void localServer::core::fail(std::string message) {
  {
    const std::lock_guard lock(mutex);
    if (!serveFailure) serveFailure = failure{std::move(message)};
  }
  changed.notify_all();
  io.stop();
}

result<localServer> localServer::open(const serverLimits& limits) {
  auto server = std::make_shared<core>(limits);
  const tcp::endpoint loopback(asio::ip::make_address_v4("127.0.0.1"), 0);
  beast::error_code error;
  server->acceptor.open(loopback.protocol(), error);
  if (!error) server->acceptor.bind(loopback, error);
  if (!error) server->acceptor.listen(asio::socket_base::max_listen_connections, error);
  tcp::endpoint bound;
  if (!error) bound = server->acceptor.local_endpoint(error);
  if (error) return fail("Die lokale Adresse konnte nicht geöffnet werden: " + error.message());
  server->localAddress = "127.0.0.1:" + std::to_string(bound.port());
  return localServer(std::move(server));
}

localServer::~localServer() {
  if (!core_) return;
  if (core_->handlersInFlight > 0 || core_->stopCallsInFlight > 0) keepUntilExit(std::move(core_));
}

const std::string& localServer::localAddress() const { return core_->localAddress; }

unsigned short localServer::port() const {
  const auto colon = core_->localAddress.rfind(':');
  return static_cast<unsigned short>(std::stoi(core_->localAddress.substr(colon + 1)));
}

void localServer::install(requestHandler handler) { core_->handler = std::move(handler); }

outcome localServer::serve() {
  core& server = *core_;
  server.startAccepting();
  // A connection whose handler runs on the pool has nothing pending here;
  // serving ends by io.stop alone.
  const auto keepRunning = asio::make_work_guard(server.io);
  try {
    server.io.run();
  } catch (const std::exception& fault) {
    server.fail(std::string("Der lokale Server ist ausgefallen: ") + fault.what());
  }
  std::unique_lock lock(server.mutex);
  server.changed.wait(lock, [&] { return server.firstStopReturned || server.serveFailure.has_value(); });
  if (server.firstStopReturned) return {};
  return std::unexpected(*server.serveFailure);
}

void localServer::shutdown() const { core_->shutdown(); }

bool localServer::handlersRunning() const { return core_->handlersInFlight > 0; }

std::function<void()> localServer::shutdownFunction() const {
  return [weak = std::weak_ptr<core>(core_)] {
    if (const auto server = weak.lock()) server->shutdown();
  };
}
