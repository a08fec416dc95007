#include "app/server_connection.h"

#include <algorithm>
#include <boost/asio/buffer.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/http/write.hpp>
#include <string>
#include <utility>

#include "app/server_core.h"

namespace player {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

std::string_view view(beast::string_view text) { return {text.data(), text.size()}; }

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

void serverConnection::close() {
  if (phase_ == phase::closed) return;
  phase_ = phase::closed;
  closeAt_ = steadyClock::time_point::max();
  deadline_.cancel();
  beast::error_code ignored;
  socket_.close(ignored);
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
  if (next == nextRequest::first) {
    requestStart_ = steadyClock::now();
    closeAt(headerDeadline());
  } else {
    closeAt(steadyClock::now() + server_.limits.idleTime);
  }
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

void serverConnection::beginRequest() {
  requestStart_ = steadyClock::now();
  phase_ = phase::reading;
  closeAt(headerDeadline());
}

// The parser is given at most what is left of the header allowance, so that
// pieces and the request line count towards the same total: its own
// header_limit leaves out the request line and whatever an earlier piece
// completed.
void serverConnection::parseHeader() {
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

void serverConnection::handle() {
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
    // The serving thread leaves the connection alone while the handler runs,
    // so the request's views stay valid.
    localServer::core& server = self->server_;
    auto answer = std::make_shared<bufferedResponse>();
    runHandler(server.handler, *answer, request);
    // The connection goes back to the serving thread, which may end it
    // there; this thread touches it no more.
    asio::post(server.io, [self = std::move(self), answer] { self->respond(*answer); });
    --server.handlersInFlight;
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

requestView serverConnection::requestFields() const {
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
  if (const auto site = request.find("Sec-Fetch-Site"); site != request.end()) fields.secFetchSite = view(site->value());
  if (const auto origin = request.find(http::field::origin); origin != request.end())
    fields.origin = view(origin->value());
  return fields;
}

// Whether what is left of the request body can be read and dropped.
bool serverConnection::bodyCanBeDropped() const {
  const auto& request = parser_->get();
  // A coding other than chunked leaves no way to find the body's end.
  if (request.count(http::field::transfer_encoding) > 0 && !parser_->chunked()) return false;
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

void serverConnection::written(beast::error_code error) {
  headOnly_.reset();
  if (error) return close();
  if (!keepAlive_) return finish();
  if (!parser_->is_done()) return dropBody();
  waitForRequest(nextRequest::later);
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
  beast::error_code error;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_send, error);
  if (error) return close();
  closeAt(steadyClock::now() + server_.limits.lingerTime);
  linger();
}

void serverConnection::linger() {
  socket_.async_read_some(asio::buffer(scratch_), [self = shared_from_this()](beast::error_code error, std::size_t) {
    if (error) return self->close();  // the client's end, or the linger time is over
    self->linger();
  });
}

}  // namespace player
