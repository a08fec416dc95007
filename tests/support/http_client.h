#pragma once
// A plain HTTP/1.1 client for tests of the local server: raw request bytes
// out, one parsed answer back, and whether and when the server closed the
// connection. Every wait has a time limit.
//
//   httpClient client(port);
//   client.send(getRequest("/favicon.ico", "127.0.0.1:" + std::to_string(port)));
//   auto answer = client.receive();
//   EXPECT_EQ(answer->status, 204);
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace player {

struct httpAnswer {
  int status = 0;
  std::string reason;
  std::vector<std::pair<std::string, std::string>> fields;  // in the order sent
  std::string body;
  bool keepAlive = false;

  // The first value of a field (names compared without case); empty when absent.
  std::string field(std::string_view name) const;
  bool has(std::string_view name) const;
};

class httpClient {
 public:
  // Connects to 127.0.0.1 at the port; throws when that fails.
  explicit httpClient(unsigned short port);
  ~httpClient();
  httpClient(const httpClient&) = delete;
  httpClient& operator=(const httpClient&) = delete;

  // False when the bytes could not be written (the server has gone).
  bool send(std::string_view bytes);
  // One answer; nothing when the connection ended or the time ran out
  // before a whole answer arrived. An answer to HEAD carries no body.
  std::optional<httpAnswer> receive(std::chrono::milliseconds timeout = std::chrono::seconds(5), bool toHead = false);
  // Reads and drops whatever still arrives until the server closes the
  // connection; false when it is still open after the timeout.
  bool closedWithin(std::chrono::milliseconds timeout);

  struct state;

 private:
  std::unique_ptr<state> state_;
};

// "GET target HTTP/1.1", the Host and any further header lines (each ending
// in CRLF), and the empty line.
std::string getRequest(std::string_view target, std::string_view host, std::string_view moreFields = "");
// The stop request as the player's own page sends it: "POST /beenden" to
// 127.0.0.1 at the port, with that Origin and no body.
std::string stopRequest(unsigned short port);

// One request on a connection of its own.
std::optional<httpAnswer> sendAndReceive(unsigned short port, std::string_view request,
                                         std::chrono::milliseconds timeout = std::chrono::seconds(5));

}  // namespace player
