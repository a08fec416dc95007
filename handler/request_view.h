#pragma once
// What the request handler reads of one HTTP request, independent of the
// server that parsed it. The views point into the server's request and live
// as long as the handler call.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace player {

struct requestView {
  std::string_view method;  // exactly as received, in its letter case
  std::string_view target;  // exactly as in the request line, still percent-encoded
  std::string_view host;    // the Host field, empty when absent
  bool repeatedHost = false;  // more than one Host field arrived
  // The declared body length: 0 without Content-Length and Transfer-Encoding;
  // nothing when the length is not declared (chunked or another coding).
  std::optional<std::uint64_t> bodyLength = 0;
  std::string_view secFetchSite;  // first value, empty when absent
  std::string_view origin;        // first value, empty when absent
};

// What the handler writes: header fields, then the status, then the body.
class responseWriter {
 public:
  // Asks for room for an answer of up to this many bytes among those the
  // server holds until their clients have read them; false when there is
  // none now. Only an answer that may be large asks, before it does the work.
  virtual bool reserve(std::size_t bytes) = 0;
  // Sets a field, replacing an earlier value of the same name. Fields set
  // after the status went out are not sent.
  virtual void setHeader(std::string_view name, std::string_view value) = 0;
  // Sends the status with the fields set so far; only the first call counts.
  virtual void writeStatus(int status) = 0;
  // Sends body bytes, after status 200 when no status went out yet. False
  // when the bytes cannot be delivered (the client has gone).
  virtual bool write(std::string_view bytes) = 0;

 protected:
  ~responseWriter() = default;
};

}  // namespace player
