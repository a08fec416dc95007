#include "server/server_connection.h"

#include <algorithm>
#include <boost/asio/buffer.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/http/write.hpp>
#include <string>
#include <string_view>
#include <utility>

namespace player {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

std::string_view view(beast::string_view text) { return {text.data(), text.size()}; }

// What the server's own refusal counts in the budget: a line of text and a
// few fields.
constexpr std::size_t refusalBytes = 512;
// The pieces in which what arrives after a last answer is read and dropped.
constexpr std::size_t lingerPieceBytes = 4096;

}  // namespace

serverConnection::serverConnection(localServer::core& server, asio::ip::tcp::socket socket)
    : server_(server),
      socket_(std::move(socket)),
      deadline_(socket_.get_executor()),
      buffer_(server.limits.headerBytes) {}

void serverConnection::start() { waitForRequest(nextRequest::first); }

void serverConnection::closeIfIdle() {
  if (phase_ == phase::waiting) close();
}

// An answer still being written is given up by its write's own end, which
// the close brings about.
void serverConnection::close() {
  if (phase_ == phase::closed) return;
  phase_ = phase::closed;
  closeAt_ = steadyClock::time_point::max();
  deadline_.cancel();
  beast::error_code ignored;
  socket_.close(ignored);
  server_.noLongerWaiting(waitingPlace_);
  server_.forget(this);
}

// The one clock of the current phase: the connection closes at this time
// unless a later phase has set another. Reads and writes leave it alone, so
// a client that keeps sending, or keeps reading a little, cannot push it
// back.
void serverConnection::closeAt(steadyClock::time_point at) {
  if (phase_ == phase::closed) return;
  closeAt_ = at;
  deadline_.expires_at(at);
  deadline_.async_wait([self = shared_from_this()](beast::error_code error) {
    // A wait that a newer setting replaced may still arrive: only the newest
    // time counts.
    if (!error && steadyClock::now() >= self->closeAt_) self->close();
  });
}

// While the handler runs, the connection neither reads nor writes.
void serverConnection::noDeadline() {
  closeAt_ = steadyClock::time_point::max();
  deadline_.cancel();
}

serverConnection::steadyClock::time_point serverConnection::headerDeadline() const {
  return requestStart_ + std::min(server_.limits.headerTime, server_.limits.readTime);
}

void serverConnection::waitForRequest(nextRequest next) {
  phase_ = phase::waiting;
  if (server_.stopping) return close();
  server_.nowWaiting(this, waitingPlace_);
  parser_.emplace();
  parser_->header_limit(static_cast<std::uint32_t>(server_.limits.headerBytes));
  // An oversized declared body is the close after the answer, not an error
  // before the handler has seen the request.
  parser_->body_limit(boost::none);
  headerBytesTaken_ = 0;
  if (buffer_.size() > 0) {  // the client sent the next request already
    beginRequest();
    return parseHeader();
  }
  buffer_.shrink_to_fit();  // empty: nothing is kept for a request that may never come
  if (next == nextRequest::first) {
    requestStart_ = steadyClock::now();
    closeAt(headerDeadline());
  } else {
    closeAt(steadyClock::now() + server_.limits.idleTime);
  }
  socket_.async_wait(asio::socket_base::wait_read, [self = shared_from_this(), next](beast::error_code error) {
    if (error) return self->close();
    self->readFirstBytes(next);
  });
}

void serverConnection::readFirstBytes(nextRequest next) {
  socket_.async_read_some(buffer_.prepare(server_.limits.headerBytes),
                          [self = shared_from_this(), next](beast::error_code error, std::size_t got) {
                            if (error) return self->close();
                            self->buffer_.commit(got);
                            if (next == nextRequest::first) {
                              self->phase_ = phase::reading;
                            } else {
                              self->beginRequest();
                            }
                            self->parseHeader();
                          });
}

// A request that has begun comes last among the connections that a
// newcomer may push out.
void serverConnection::beginRequest() {
  requestStart_ = steadyClock::now();
  phase_ = phase::reading;
  server_.nowWaiting(this, waitingPlace_);
  closeAt(headerDeadline());
}

// The parser is given at most what is left of the header allowance, so that
// pieces and the request line count towards the same total: its own
// header_limit leaves out the request line and whatever an earlier piece
// completed.
void serverConnection::parseHeader() {
  for (;;) {
    beast::error_code error;
    std::size_t used = 0;
    if (!parser_->got_some() && !skipEmptyLines()) {
      error = http::error::need_more;  // nothing of the request line yet
    } else {
      const std::size_t allowance = server_.limits.headerBytes - headerBytesTaken_;
      const asio::const_buffer piece(buffer_.data().data(), std::min(allowance, buffer_.size()));
      used = parser_->put(piece, error);
    }
    buffer_.consume(used);
    headerBytesTaken_ += used;
    if (parser_->is_header_done() && !error) return handle();
    if (error == http::error::need_more) {
      if (buffer_.size() >= server_.limits.headerBytes - headerBytesTaken_)
        return refuse(http::status::request_header_fields_too_large);
      // What the parser took it keeps; the buffer gives that room back, so
      // that both together stay within headerBytes.
      buffer_.shrink_to_fit();
      return readMoreHeader();
    }
    if (error == http::error::header_limit) return refuse(http::status::request_header_fields_too_large);
    if (error) return refuse(http::status::bad_request);
  }
}

// Empty lines before the request line are skipped (RFC 9112, 2.2). They
// count as bytes of the header, whose size and time limits end a run of
// them like any header that does not end. True when what is left of the
// buffer begins the request line; false when it is empty, or only the
// carriage return of a line whose line feed is still to come.
bool serverConnection::skipEmptyLines() {
  const std::string_view bytes(static_cast<const char*>(buffer_.data().data()), buffer_.size());
  std::size_t skipped = 0;
  for (;;) {
    if (bytes.substr(skipped).starts_with('\n')) {
      skipped += 1;
    } else if (bytes.substr(skipped).starts_with("\r\n")) {
      skipped += 2;
    } else {
      break;
    }
  }
  buffer_.consume(skipped);
  headerBytesTaken_ += skipped;
  const std::string_view rest = bytes.substr(skipped);
  return !rest.empty() && rest != "\r";
}

// The header's deadline was set when the request began.
void serverConnection::readMoreHeader() {
  const std::size_t room = server_.limits.headerBytes - headerBytesTaken_ - buffer_.size();
  socket_.async_read_some(buffer_.prepare(room), [self = shared_from_this()](beast::error_code error, std::size_t got) {
    if (error) return self->close();
    self->buffer_.commit(got);
    self->parseHeader();
  });
}

// The server's own answer to a request that never reaches the handler; the
// connection ends after it.
void serverConnection::refuse(http::status status) {
  auto& answer = response_.emplace();
  answer.result(status);
  answer.set(http::field::content_type, "text/plain; charset=utf-8");
  answer.set(http::field::date, server_.date.text());
  answer.body() = std::to_string(answer.result_int()) + " " + std::string(view(answer.reason()));
  answer.keep_alive(false);
  answer.prepare_payload();
  keepAlive_ = false;
  phase_ = phase::writing;
  server_.nowWaiting(this, waitingPlace_);
  closeAt(steadyClock::now() + server_.limits.writeTime);
  responseHeld_ = server_.answers.holdAnyway(refusalBytes);
  http::async_write(socket_, answer, [self = shared_from_this()](beast::error_code error, std::size_t) {
    self->forgetAnswer();
    if (error) return self->close();
    self->finish();
  });
}

void serverConnection::handle() {
  phase_ = phase::handling;
  noDeadline();
  server_.noLongerWaiting(waitingPlace_);
  if (buffer_.size() == 0) buffer_.shrink_to_fit();  // a fetch may take its time
  headerEnd_ = steadyClock::now();
  const requestView request = parser_->view();
  // Only an answer that may wait for a page fetch leaves this thread; the
  // others are quicker done here than handed over and back.
  if (!server_.handler.mayFetch(request)) {
    bufferedResponse answer(server_.answers);
    runHandler(server_.handler, answer, request);
    answer.complete();
    return respond(answer);
  }
  ++server_.handlersInFlight;
  asio::post(server_.handlerPool, [self = shared_from_this(), request]() mutable {
    // The serving thread leaves the connection alone while the handler runs,
    // so the request's views stay valid.
    localServer::core& server = self->server_;
    auto answer = std::make_shared<bufferedResponse>(server.answers);
    runHandler(server.handler, *answer, request);
    answer->complete();
    // Counted out before the hand-back: what is left cannot block, and the
    // pool's join waits for it, so the server's owner may take the core down
    // with itself rather than keep it for a handler that is only returning.
    --server.handlersInFlight;
    // The connection goes back to the serving thread, which may end it
    // there; this thread touches it no more.
    asio::post(server.io, [self = std::move(self), answer] { self->respond(*answer); });
  });
}

void serverConnection::runHandler(const requestHandler& handler, bufferedResponse& answer,
                                  const requestView& request) {
  try {
    handler(answer, request);
  } catch (...) {
    answer.fault = true;  // no answer: the connection is closed
  }
}

// Whether what is left of the request body can be read and dropped.
bool serverConnection::bodyCanBeDropped() const {
  // A coding other than chunked leaves no way to find the body's end.
  if (parser_->transferEncoded() && !parser_->chunked()) return false;
  if (parser_->is_done()) return true;
  if (const auto length = parser_->content_length()) return *length <= server_.limits.droppedBodyBytes;
  return true;  // chunked: read up to the bounds
}

void serverConnection::respond(bufferedResponse& answer) {
  if (phase_ == phase::closed) return;
  const int status = answer.status();
  if (answer.fault || status < 100 || status > 999) return close();
  // A write that fits into the socket's buffer would finish before an
  // expired deadline could stop it.
  const auto writeDeadline = headerEnd_ + server_.limits.writeTime;
  if (steadyClock::now() >= writeDeadline) return close();
  auto& message = response_.emplace(std::move(answer.message));
  responseHeld_ = std::move(answer.held);
  message.result(static_cast<unsigned>(status));
  if (status < 200 || status == 204 || status == 304) {
    message.body().clear();  // these carry neither a body nor its length
  } else {
    message.prepare_payload();
  }
  message.set(http::field::date, server_.date.text());
  keepAlive_ = parser_->keep_alive() && !server_.stopping && bodyCanBeDropped();
  message.keep_alive(keepAlive_);

  phase_ = phase::writing;
  server_.nowWaiting(this, waitingPlace_);
  closeAt(writeDeadline);
  auto written = [self = shared_from_this()](beast::error_code error, std::size_t) { self->written(error); };
  if (parser_->isHead()) {
    headOnly_.emplace(message);
    http::async_write_header(socket_, *headOnly_, std::move(written));
  } else {
    http::async_write(socket_, message, std::move(written));
  }
}

void serverConnection::written(beast::error_code error) {
  forgetAnswer();
  if (error) return close();
  if (!keepAlive_) return finish();
  if (!parser_->is_done()) return dropBody();
  waitForRequest(nextRequest::later);
}

// The written answer goes at once, with its room in the budget: a string
// moved onto keeps its buffer, an emptied optional does not.
void serverConnection::forgetAnswer() {
  headOnly_.reset();
  response_.reset();
  responseHeld_.reset();
}

// The rest of the body is read and thrown away, by the read limit of its
// request and within droppedReadBytes in all.
void serverConnection::dropBody() {
  phase_ = phase::reading;
  parser_->body_limit(server_.limits.droppedBodyBytes);
  parser_->eager(true);
  dropBytesLeft_ = server_.limits.droppedReadBytes;
  closeAt(requestStart_ + server_.limits.readTime);
  dropWhatArrived();
}

void serverConnection::dropWhatArrived() {
  while (buffer_.size() > 0 && !parser_->is_done()) {
    beast::error_code error;
    const std::size_t used = parser_->put(buffer_.data(), error);
    buffer_.consume(used);
    if (error && error != http::error::need_more) return close();
    if (error || used == 0) break;
  }
  if (parser_->is_done()) return waitForRequest(nextRequest::later);
  // The parser takes a chunk line or the trailer only once it is whole in the
  // buffer, so one that does not fit there ends the connection.
  const std::size_t room =
      static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.max_size() - buffer_.size(), dropBytesLeft_));
  if (room == 0) return close();
  socket_.async_read_some(buffer_.prepare(room), [self = shared_from_this()](beast::error_code error, std::size_t got) {
    if (error) return self->close();
    self->buffer_.commit(got);
    self->dropBytesLeft_ -= got;
    self->dropWhatArrived();
  });
}

void serverConnection::finish() {
  phase_ = phase::finishing;
  server_.nowWaiting(this, waitingPlace_);
  beast::error_code error;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_send, error);
  if (error) return close();
  closeAt(steadyClock::now() + server_.limits.lingerTime);
  linger();
}

// What still arrives is read into the buffer and dropped there.
void serverConnection::linger() {
  buffer_.clear();
  socket_.async_read_some(buffer_.prepare(lingerPieceBytes),
                          [self = shared_from_this()](beast::error_code error, std::size_t) {
                            if (error) return self->close();  // the client's end, or the linger time is over
                            self->linger();
                          });
}

}  // namespace player
