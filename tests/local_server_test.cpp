// The local server against a real HTTP client on its port: how requests
// reach the handler, the header size and time limits, persistent
// connections, the fetch slots, and the graceful stop.
#include "server/local_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio.hpp>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "handler/fetch_slots.h"
#include "handler/request_handler.h"
#include "html/page_template.h"
#include "tests/support/fetch_gate.h"
#include "tests/support/http_client.h"
#include "tests/support/quick_page.h"

using namespace player;

namespace {

using namespace std::chrono_literals;
using steadyClock = std::chrono::steady_clock;

// The server on a thread of its own with the real request handler over a
// given fetch; stopped at the end if the test has not stopped it.
class runningServer {
 public:
  explicit runningServer(serverLimits limits = {}, pageFetcher fetch = quickPage) : server_(open(limits)) {
    server_.install(handler(
        server_.localAddress(), server_.shutdownFunction(), slots_, [] {}, std::move(fetch)));
    serving_ = std::async(std::launch::async, [this] { return server_.serve(); });
  }
  runningServer(serverLimits limits, requestHandler ownHandler) : server_(open(limits)) {
    server_.install(std::move(ownHandler));
    serving_ = std::async(std::launch::async, [this] { return server_.serve(); });
  }
  ~runningServer() {
    if (serving_.valid()) {
      server_.shutdown();
      serving_.wait();
    }
  }

  unsigned short port() const { return server_.port(); }
  const std::string& host() const { return server_.localAddress(); }
  std::string get(std::string_view target, std::string_view moreFields = "") const {
    return getRequest(target, host(), moreFields);
  }
  void shutdown() const { server_.shutdown(); }
  // The outcome of serve, once it has returned within the timeout.
  std::optional<outcome> served(std::chrono::milliseconds timeout) {
    if (serving_.wait_for(timeout) != std::future_status::ready) return std::nullopt;
    return serving_.get();
  }

 private:
  static localServer open(const serverLimits& limits) {
    (void)preparePageTemplate();
    auto opened = localServer::open(limits);
    if (!opened) throw std::runtime_error(opened.error().message);
    return std::move(*opened);
  }

  localServer server_;
  fetchSlots slots_;
  std::future<outcome> serving_;
};

// A request whose request line and header take exactly total bytes.
std::string requestOfSize(const std::string& host, std::size_t total) {
  const std::string start = "GET /favicon.ico HTTP/1.1\r\nHost: " + host + "\r\nX-Pad: ";
  const std::string end = "\r\n\r\n";
  return start + std::string(total - start.size() - end.size(), 'a') + end;
}

TEST(LocalServer, HasALoopbackAddressWithTheSystemsPort) {
  runningServer server;
  EXPECT_EQ(server.host(), "127.0.0.1:" + std::to_string(server.port()));
  EXPECT_NE(server.port(), 0);
}

// The handler sees the request as it was received: the method in its letter
// case, the target as written, the Host and whether it came twice, the
// declared body length, and the first value of the origin fields.
TEST(LocalServer, RequestsReachTheHandlerAsReceived) {
  runningServer server;
  const std::string host = server.host();
  struct row {
    std::string request;
    int status;
  };
  const std::vector<row> rows{
      {server.get("/favicon.ico"), 204},
      {server.get("/favicon.ico?v=2"), 204},
      {"get /favicon.ico HTTP/1.1\r\nHost: " + host + "\r\n\r\n", 405},
      {"GET /favicon.ico HTTP/1.0\r\n\r\n", 403},
      {getRequest("/favicon.ico", "localhost:" + std::to_string(server.port())), 403},
      {server.get("/favicon.ico", "Host: " + host + "\r\n"), 403},
      {"GET http://" + host + "/favicon.ico HTTP/1.1\r\nHost: " + host + "\r\n\r\n", 403},
      {server.get("/favicon.ico", "Content-Length: 0\r\n"), 204},
      {server.get("/favicon.ico", "Content-Length: 5\r\n") + "Hallo", 403},
      {server.get("/favicon.ico", "Transfer-Encoding: chunked\r\n") + "5\r\nHallo\r\n0\r\n\r\n", 403},
      {server.get("/favicon.ico", "Sec-Fetch-Site: cross-site\r\n"), 403},
      {server.get("/favicon.ico", "Sec-Fetch-Site: same-origin\r\nSec-Fetch-Site: cross-site\r\n"), 204},
      {server.get("/search?q=Hallo+Welt"), 404},
      {server.get("/search?q=Hallo%20Welt"), 200},
      {"POST /beenden HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://localhost:" + std::to_string(server.port()) +
           "\r\nOrigin: http://" + host + "\r\nContent-Length: 0\r\n\r\n",
       405},
  };
  for (const auto& [request, status] : rows) {
    SCOPED_TRACE(request);
    const auto answer = sendAndReceive(server.port(), request);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, status);
    EXPECT_EQ(answer->field("Cache-Control"), "no-store");
  }
}

TEST(LocalServer, AnswersWithoutBodyCarryNoLength) {
  runningServer server;
  httpClient client(server.port());
  ASSERT_TRUE(client.send(server.get("/favicon.ico")));
  const auto icon = client.receive();
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->status, 204);
  EXPECT_FALSE(icon->has("Content-Length"));
  EXPECT_TRUE(icon->has("Date"));

  // HEAD gets the refusal's fields without its body; the next answer on the
  // same connection must still be read correctly.
  ASSERT_TRUE(client.send("HEAD /favicon.ico HTTP/1.1\r\nHost: " + server.host() + "\r\n\r\n"));
  const auto head = client.receive(5s, true);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 405);
  EXPECT_EQ(head->field("Content-Length"), "12");
  ASSERT_TRUE(client.send(server.get("/finden?q=Hallo+Welt")));
  const auto redirect = client.receive();
  ASSERT_TRUE(redirect);
  EXPECT_EQ(redirect->status, 303);
  EXPECT_EQ(redirect->field("Location"), "/search?q=Hallo%20Welt");
}

// A refused body is read and dropped, so the connection serves the next
// request; a body whose end cannot be found ends the connection.
TEST(LocalServer, ARefusedBodyIsDroppedOrEndsTheConnection) {
  runningServer server;
  struct row {
    std::string fields;
    std::string body;
    bool goesOn;
  };
  const std::vector<row> rows{
      {"Content-Length: 5\r\n", "Hallo", true},
      {"Transfer-Encoding: chunked\r\n", "5\r\nHallo\r\n0\r\n\r\n", true},
      {"Transfer-Encoding: gzip\r\n", "Hallo", false},
      {"Content-Length: 300000\r\n", "", false},
  };
  for (const auto& [fields, body, goesOn] : rows) {
    SCOPED_TRACE(fields);
    httpClient client(server.port());
    ASSERT_TRUE(client.send(server.get("/favicon.ico", fields) + body));
    const auto refused = client.receive();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403);
    EXPECT_EQ(refused->keepAlive, goesOn);
    if (goesOn) {
      ASSERT_TRUE(client.send(server.get("/favicon.ico")));
      const auto next = client.receive();
      ASSERT_TRUE(next);
      EXPECT_EQ(next->status, 204);
    } else {
      EXPECT_TRUE(client.closedWithin(2s));
    }
  }
}

// A chunked body of exactly total bytes: chunks of one octet, each with an
// extension of about extension bytes, and the last chunk.
std::string chunkedBodyOfSize(std::size_t total, std::size_t extension) {
  const std::string last = "0\r\n\r\n";
  const auto chunk = [](std::size_t length) { return "1;" + std::string(length, 'e') + "\r\na\r\n"; };
  const std::size_t each = chunk(extension).size();
  const std::size_t count = (total - last.size()) / each;
  std::string body = chunk(extension + (total - last.size()) % each);  // the first takes the rest
  for (std::size_t i = 1; i < count; ++i) body += chunk(extension);
  return body + last;
}

std::string chunksOfOctets(std::size_t octets) {
  std::string body;
  for (std::size_t left = octets; left > 0;) {
    const std::size_t size = std::min<std::size_t>(left, 4096);
    char line[16];
    std::snprintf(line, sizeof line, "%zx\r\n", size);
    body += line + std::string(size, 'o') + "\r\n";
    left -= size;
  }
  return body + "0\r\n\r\n";
}

// What the server reads to drop a refused body is bounded three ways: the
// octets (256 KiB), all bytes of the body with its chunk lines and trailer
// (320 KiB), and a chunk line or trailer must fit into the header allowance
// (12288 bytes). The body follows once the refusal has arrived, so that the
// drop reads all of it; at each bound the connection goes on, one byte more
// ends it.
TEST(LocalServer, ADroppedBodyIsBoundedInOctetsInAllAndPerLine) {
  runningServer server;
  const auto chunkLine = [](std::size_t length) { return "1;" + std::string(length - 4, 'e') + "\r\n"; };
  const auto trailer = [](std::size_t length) {
    const std::string start = "0\r\nX-Trailer: ";
    return start + std::string(length - start.size() - 4, 't') + "\r\n\r\n";
  };
  struct row {
    std::string name;
    std::string fields;
    std::string body;
    bool goesOn;
  };
  const std::vector<row> rows{
      {"declared octets at the bound", "Content-Length: 262144\r\n", std::string(262144, 'o'), true},
      {"declared octets over it", "Content-Length: 262145\r\n", std::string(262145, 'o'), false},
      {"chunked octets at the bound", "Transfer-Encoding: chunked\r\n", chunksOfOctets(262144), true},
      {"chunked octets over it", "Transfer-Encoding: chunked\r\n", chunksOfOctets(262145), false},
      {"all bytes at the bound", "Transfer-Encoding: chunked\r\n", chunkedBodyOfSize(327680, 4000), true},
      {"all bytes over it", "Transfer-Encoding: chunked\r\n", chunkedBodyOfSize(327681, 4000), false},
      {"a chunk line that fits", "Transfer-Encoding: chunked\r\n", chunkLine(12288) + "a\r\n0\r\n\r\n", true},
      {"a chunk line too long", "Transfer-Encoding: chunked\r\n", chunkLine(12289) + "a\r\n0\r\n\r\n", false},
      {"a trailer that fits", "Transfer-Encoding: chunked\r\n", trailer(12288), true},
      {"a trailer too long", "Transfer-Encoding: chunked\r\n", trailer(12289), false},
  };
  for (const auto& [name, fields, body, goesOn] : rows) {
    SCOPED_TRACE(name);
    httpClient client(server.port());
    ASSERT_TRUE(client.send(server.get("/favicon.ico", fields)));
    const auto refused = client.receive();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403);
    if (!client.send(body + server.get("/favicon.ico"))) {
      EXPECT_FALSE(goesOn);  // closed while the body was still arriving
      continue;
    }
    const auto next = client.receive(2s);
    EXPECT_EQ(next.has_value(), goesOn);
    if (next) {
      EXPECT_EQ(next->status, 204);
    } else {
      EXPECT_TRUE(client.closedWithin(2s));
    }
  }
}

// Requests sent all at once behind a dropped body are each answered in turn.
TEST(LocalServer, PipelinedRequestsBehindADroppedBodyAreAnswered) {
  runningServer server;
  const std::string next = server.get("/favicon.ico");
  struct row {
    std::string name;
    std::string bytes;
    std::vector<int> statuses;
  };
  const std::vector<row> rows{
      {"behind a chunked body",
       server.get("/favicon.ico", "Transfer-Encoding: chunked\r\n") + "5;x=y\r\nHallo\r\n0\r\nX-T: 1\r\n\r\n" + next +
           server.get("/finden?q=Hallo"),
       {403, 204, 303}},
      {"behind a declared body", server.get("/favicon.ico", "Content-Length: 5\r\n") + "Hallo" + next + next,
       {403, 204, 204}},
      {"many small ones", next + next + next + next + next + next + next + next, std::vector<int>(8, 204)},
  };
  for (const auto& [name, bytes, statuses] : rows) {
    SCOPED_TRACE(name);
    httpClient client(server.port());
    ASSERT_TRUE(client.send(bytes));
    for (const int status : statuses) {
      const auto answer = client.receive();
      ASSERT_TRUE(answer);
      EXPECT_EQ(answer->status, status);
    }
  }
}

// A client that never stops sending is cut off all the same: the read limit
// of a dropped body and the linger after a last answer run from the start of
// their phase, whatever arrives meanwhile.
TEST(LocalServer, AClientThatKeepsSendingIsCutOffAtTheLimitOfItsPhase) {
  serverLimits limits;
  limits.readTime = 700ms;
  limits.headerTime = 700ms;
  limits.lingerTime = 700ms;
  // Only the time may end it here.
  limits.droppedBodyBytes = std::uint64_t{1} << 40;
  limits.droppedReadBytes = std::uint64_t{1} << 40;
  runningServer server(limits);
  struct row {
    std::string name;
    std::string start;
    std::string piece;  // sent again and again without a pause
  };
  // Large pieces, so that the server always finds more waiting.
  std::string smallChunks;
  while (smallChunks.size() < 64 * 1024) smallChunks += "1;x=y\r\na\r\n";
  const std::vector<row> rows{
      {"complete small chunks", server.get("/favicon.ico", "Transfer-Encoding: chunked\r\n"), smallChunks},
      {"after a last answer", server.get("/favicon.ico", "Connection: close\r\n"), std::string(64 * 1024, 'x')},
  };
  for (const auto& [name, start, piece] : rows) {
    SCOPED_TRACE(name);
    httpClient client(server.port());
    const auto began = steadyClock::now();
    ASSERT_TRUE(client.send(start));
    const auto answer = client.receive();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, name == "after a last answer" ? 204 : 403);
    // Bounded by time and by count: a server that never cuts off ends the
    // loop after 3 s.
    while (steadyClock::now() - began < 3s && client.send(piece)) {
    }
    const auto took = steadyClock::now() - began;
    EXPECT_TRUE(client.closedWithin(1s));
    EXPECT_GE(took, 600ms);
    EXPECT_LT(took, 2s);
  }
}

TEST(LocalServer, AHandlerFaultClosesTheConnectionAndServingGoesOn) {
  runningServer server({}, [](responseWriter& response, const requestView& request) {
    if (request.target == "/fault") throw std::runtime_error("fault");
    response.writeStatus(204);
  });
  httpClient client(server.port());
  ASSERT_TRUE(client.send(getRequest("/fault", server.host())));
  EXPECT_FALSE(client.receive());
  EXPECT_TRUE(client.closedWithin(2s));
  const auto next = sendAndReceive(server.port(), getRequest("/", server.host()));
  ASSERT_TRUE(next);
  EXPECT_EQ(next->status, 204);
}

// Request line and header may take 12288 bytes together, however they
// arrive; one byte more is answered with 431 and the connection closes.
TEST(LocalServer, HeaderTotalIsLimitedAlsoWhenItArrivesInPieces) {
  runningServer server;
  struct row {
    std::size_t total;
    std::size_t piece;  // 0: all at once
    int status;
  };
  const std::vector<row> rows{
      {12288, 0, 204},  {12289, 0, 431},  {12288, 1000, 204}, {12289, 1000, 431},
      {12288, 40, 204}, {12289, 40, 431}, {40000, 0, 431},
  };
  for (const auto& [total, piece, status] : rows) {
    SCOPED_TRACE(std::to_string(total) + " bytes in pieces of " + std::to_string(piece));
    const std::string request = requestOfSize(server.host(), total);
    httpClient client(server.port());
    if (piece == 0) {
      ASSERT_TRUE(client.send(request));
    } else {
      for (std::size_t at = 0; at < request.size(); at += piece) {
        if (!client.send(std::string_view(request).substr(at, piece))) break;  // closed early: fine
        std::this_thread::sleep_for(1ms);
      }
    }
    const auto answer = client.receive();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, status);
    if (status == 431) {
      EXPECT_EQ(answer->reason, "Request Header Fields Too Large");
      EXPECT_EQ(answer->field("Content-Type"), "text/plain; charset=utf-8");
      EXPECT_NE(answer->body.find("Request Header Fields Too Large"), std::string::npos);
      EXPECT_FALSE(answer->keepAlive);
      EXPECT_TRUE(client.closedWithin(2s));
    }
  }
  // A request line alone over the total is refused the same way.
  const auto longLine = sendAndReceive(server.port(), server.get("/" + std::string(13000, 'a')));
  ASSERT_TRUE(longLine);
  EXPECT_EQ(longLine->status, 431);

  const auto after = sendAndReceive(server.port(), server.get("/favicon.ico"));
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 204);
}

TEST(LocalServer, MalformedRequestsGetBadRequest) {
  runningServer server;
  for (const std::string& request :
       std::vector<std::string>{"NONSENSE\r\n\r\n", "GET / HTTP/1.1\r\nHost " + server.host() + "\r\n\r\n"}) {
    SCOPED_TRACE(request);
    httpClient client(server.port());
    ASSERT_TRUE(client.send(request));
    const auto answer = client.receive();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 400);
    EXPECT_TRUE(client.closedWithin(2s));
  }
}

// With the real limit: a header trickling in byte by byte is still cut off
// five seconds after the request began.
TEST(LocalServer, SlowHeaderIsClosedAfterFiveSeconds) {
  runningServer server;
  httpClient client(server.port());
  const auto start = steadyClock::now();
  ASSERT_TRUE(client.send("GET /favicon.ico HTTP/1.1\r\nHost: " + server.host() + "\r\n"));
  for (int second = 0; second < 4; ++second) {
    EXPECT_FALSE(client.closedWithin(1s)) << "closed after " << second << " s";
    ASSERT_TRUE(client.send("X"));
  }
  EXPECT_TRUE(client.closedWithin(3s));
  const auto took = steadyClock::now() - start;
  EXPECT_GE(took, 4500ms);
  EXPECT_LE(took, 6500ms);
}

TEST(LocalServer, IdlePersistentConnectionIsClosed) {
  serverLimits limits;
  limits.idleTime = 1s;
  limits.headerTime = 200ms;
  runningServer server(limits);
  httpClient client(server.port());
  ASSERT_TRUE(client.send(server.get("/favicon.ico")));
  ASSERT_TRUE(client.receive());
  // The header limit runs from the next request's first byte, not from the
  // end of the last answer: a pause longer than it is no fault.
  std::this_thread::sleep_for(400ms);
  ASSERT_TRUE(client.send(server.get("/favicon.ico")));
  const auto second = client.receive();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, 204);
  EXPECT_FALSE(client.closedWithin(200ms));
  EXPECT_TRUE(client.closedWithin(2s));
}

TEST(LocalServer, AFreshConnectionWithoutRequestIsClosedAtTheHeaderLimit) {
  serverLimits limits;
  limits.headerTime = 1s;
  runningServer server(limits);
  httpClient client(server.port());
  EXPECT_FALSE(client.closedWithin(300ms));
  EXPECT_TRUE(client.closedWithin(2s));
}

TEST(LocalServer, BodyMustArriveWithinTheReadLimit) {
  serverLimits limits;
  limits.readTime = 400ms;
  runningServer server(limits);
  httpClient client(server.port());
  ASSERT_TRUE(client.send(server.get("/favicon.ico", "Content-Length: 10\r\n") + "Hal"));
  const auto refused = client.receive();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);
  EXPECT_TRUE(client.closedWithin(2s));
}

// The write limit runs from the end of the header, so it also bounds a
// handler that takes too long.
TEST(LocalServer, AnAnswerLaterThanTheWriteLimitIsNotSent) {
  serverLimits limits;
  limits.writeTime = 200ms;
  runningServer server(limits, [](std::string_view) {
    std::this_thread::sleep_for(500ms);
    return quickPage("/");
  });
  httpClient client(server.port());
  ASSERT_TRUE(client.send(server.get("/")));
  EXPECT_FALSE(client.receive(3s));
}

TEST(LocalServer, WithTwoFetchesRunningAThirdPageIsRefusedAndTheIconStillAnswers) {
  fetchGate gate;
  runningServer server({}, [&](std::string_view path) { return gate.fetch(path); });
  httpClient first(server.port()), second(server.port());
  ASSERT_TRUE(first.send(server.get("/pages")));
  ASSERT_TRUE(second.send(server.get("/guestbook")));
  ASSERT_TRUE(gate.waitForArrived(2, 5s));

  const auto start = steadyClock::now();
  const auto third = sendAndReceive(server.port(), server.get("/"), 2s);
  const auto icon = sendAndReceive(server.port(), server.get("/favicon.ico"), 2s);
  ASSERT_TRUE(third);
  EXPECT_EQ(third->status, 429);
  EXPECT_EQ(third->body, "Zwei Abrufe laufen. Versuche es gleich noch einmal.\n");
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->status, 204);
  EXPECT_LT(steadyClock::now() - start, 2s);

  gate.open();
  for (httpClient* client : {&first, &second}) {
    const auto page = client->receive();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
  }
  const auto next = sendAndReceive(server.port(), server.get("/"));
  ASSERT_TRUE(next);
  EXPECT_EQ(next->status, 200);
}

// A client that asks for an answer with a small receive window, takes its
// status line and reads no more, until it is told to.
class stalledClient {
 public:
  stalledClient(unsigned short port, const std::string& request) : socket_(io_) {
    socket_.open(boost::asio::ip::tcp::v4());
    socket_.set_option(boost::asio::socket_base::receive_buffer_size(1024));
    socket_.connect({boost::asio::ip::make_address_v4("127.0.0.1"), port});
    boost::asio::write(socket_, boost::asio::buffer(request));
  }

  // The answer's status; 0 when none came within the time.
  int status(std::chrono::milliseconds within = 5s) {
    std::string received;
    int status = 0;
    boost::asio::async_read_until(socket_, boost::asio::dynamic_buffer(received, 64), "\r\n",
                                  [&](boost::system::error_code error, std::size_t) {
                                    if (!error && received.starts_with("HTTP/1.1 ")) {
                                      status = std::stoi(received.substr(9, 3));
                                    }
                                  });
    io_.run_for(within);
    io_.restart();
    return status;
  }

  // Reads on after all, at least so many bytes.
  void readAtLeast(std::size_t bytes) {
    std::vector<char> scratch(1 << 16);
    std::size_t got = 0;
    boost::system::error_code error;
    while (got < bytes && !error) got += socket_.read_some(boost::asio::buffer(scratch), error);
  }

 private:
  boost::asio::io_context io_;
  boost::asio::ip::tcp::socket socket_;
};

// Answers that wait for their clients share one budget: while two large
// ones wait, a third finds no room, however many connections are free; an
// answer that asks for none is served all the same. Once their clients
// have read them, the room is there again. (That it comes back when the
// clients go away instead is a raw-socket row of hostile_client_test.)
TEST(LocalServer, WaitingAnswersShareOneBudget) {
  constexpr std::size_t large = 4 << 20;  // more than the socket buffers take in
  serverLimits limits;
  limits.answerBytes = 2 * large + large / 2;
  runningServer server(limits, [](responseWriter& response, const requestView& request) {
    if (request.target != "/large") return response.writeStatus(204);
    if (!response.reserve(large)) return response.writeStatus(429);
    response.write(std::string(large - 1024, 'x'));
  });
  std::vector<std::unique_ptr<stalledClient>> stalled;
  for (int i = 0; i < 2; ++i) {
    stalled.push_back(std::make_unique<stalledClient>(server.port(), server.get("/large")));
    EXPECT_EQ(stalled.back()->status(), 200) << "large answer " << i;
  }
  stalledClient third(server.port(), server.get("/large"));
  EXPECT_EQ(third.status(), 429);
  const auto small = sendAndReceive(server.port(), server.get("/favicon.ico"));
  ASSERT_TRUE(small);
  EXPECT_EQ(small->status, 204);

  for (auto& client : stalled) client->readAtLeast(large - 1024);
  int status = 0;
  for (int tries = 0; tries < 50 && status != 200; ++tries) {
    if (tries > 0) std::this_thread::sleep_for(50ms);  // the server learns of the reads as it writes
    stalledClient again(server.port(), server.get("/large"));
    status = again.status();
    if (status == 200) again.readAtLeast(large - 1024);
  }
  EXPECT_EQ(status, 200);
}

// At the cap, a new connection pushes out the one that has waited longest
// for its request; when every connection is busy with a request, the new
// one is closed instead.
TEST(LocalServer, PastTheCapTheLongestWaitingConnectionMakesRoom) {
  serverLimits limits;
  limits.maxConnections = 3;
  fetchGate gate;
  runningServer server(limits, [&](responseWriter& response, const requestView& request) {
    if (request.target == "/slow") (void)gate.fetch(request.target);
    response.writeStatus(204);
  });
  std::vector<std::unique_ptr<httpClient>> idle;
  for (int i = 0; i < 3; ++i) {
    idle.push_back(std::make_unique<httpClient>(server.port()));
    std::this_thread::sleep_for(50ms);  // so that they are accepted in this order
  }
  // Each newcomer stays, so that the server stays at its cap.
  const auto newcomer = [&] {
    idle.push_back(std::make_unique<httpClient>(server.port()));
    EXPECT_TRUE(idle.back()->send(server.get("/")));
    const auto answer = idle.back()->receive(2s);
    return answer ? answer->status : 0;
  };
  EXPECT_EQ(newcomer(), 204);
  EXPECT_TRUE(idle[0]->closedWithin(1s));
  // The second has sent a request since, so the third is now the oldest.
  ASSERT_TRUE(idle[1]->send(server.get("/")));
  ASSERT_TRUE(idle[1]->receive());
  EXPECT_EQ(newcomer(), 204);
  EXPECT_TRUE(idle[2]->closedWithin(1s));
  ASSERT_TRUE(idle[1]->send(server.get("/")));
  EXPECT_TRUE(idle[1]->receive());
  idle.clear();
  std::this_thread::sleep_for(100ms);  // the server sees the closes

  std::vector<std::unique_ptr<httpClient>> busy;
  for (int i = 0; i < 3; ++i) {
    busy.push_back(std::make_unique<httpClient>(server.port()));
    ASSERT_TRUE(busy.back()->send(server.get("/slow")));
  }
  ASSERT_TRUE(gate.waitForArrived(3, 5s));
  httpClient turnedAway(server.port());
  (void)turnedAway.send(server.get("/"));
  EXPECT_TRUE(turnedAway.closedWithin(1s));
  gate.open();
  for (std::size_t i = 0; i < busy.size(); ++i) {
    const auto answer = busy[i]->receive();
    ASSERT_TRUE(answer) << "request " << i;
    EXPECT_EQ(answer->status, 204);
  }
}

TEST(LocalServer, StopClosesIdleConnectionsAndLetsBusyOnesFinish) {
  fetchGate gate;
  runningServer server({}, [&](std::string_view path) { return gate.fetch(path); });
  httpClient idle(server.port()), busy(server.port());
  ASSERT_TRUE(idle.send(server.get("/favicon.ico")));
  ASSERT_TRUE(idle.receive());
  ASSERT_TRUE(busy.send(server.get("/pages")));
  ASSERT_TRUE(gate.waitForArrived(1, 5s));

  const auto start = steadyClock::now();
  std::jthread stopper([&] { server.shutdown(); });
  EXPECT_TRUE(idle.closedWithin(1s));
  EXPECT_THROW(httpClient late(server.port()), std::runtime_error);  // the listener is closed
  EXPECT_FALSE(server.served(100ms));

  gate.open();
  const auto page = busy.receive();
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_FALSE(page->keepAlive);
  EXPECT_TRUE(busy.closedWithin(1s));
  const auto served = server.served(2s);
  ASSERT_TRUE(served);
  EXPECT_TRUE(served->has_value());
  EXPECT_LT(steadyClock::now() - start, 2500ms);  // not the whole grace
}

TEST(LocalServer, StopGivesUpOnABusyConnectionAfterTheGrace) {
  serverLimits limits;
  limits.shutdownGrace = 400ms;
  fetchGate gate;
  std::promise<void> handlerEnded;
  {
    // The handler outlives the server; it touches nothing but the gate and
    // says when it is done with that.
    runningServer server(limits, [&](responseWriter& response, const requestView& request) {
      (void)gate.fetch(request.target);
      response.writeStatus(204);
      handlerEnded.set_value();
    });
    httpClient busy(server.port());
    ASSERT_TRUE(busy.send(server.get("/pages")));
    ASSERT_TRUE(gate.waitForArrived(1, 5s));

    const auto start = steadyClock::now();
    server.shutdown();
    const auto took = steadyClock::now() - start;
    EXPECT_GE(took, 350ms);
    EXPECT_LT(took, 2s);
    const auto served = server.served(1s);
    ASSERT_TRUE(served);
    EXPECT_TRUE(served->has_value());
  }
  // The handler goes on past the server and ends by itself.
  gate.open();
  handlerEnded.get_future().wait();
}

TEST(LocalServer, StopIsSafeFromManyThreadsAndMoreThanOnce) {
  runningServer server;
  httpClient idle(server.port());
  ASSERT_TRUE(idle.send(server.get("/favicon.ico")));
  ASSERT_TRUE(idle.receive());
  std::vector<std::thread> stoppers;
  for (int i = 0; i < 4; ++i) stoppers.emplace_back([&] { server.shutdown(); });
  for (auto& stopper : stoppers) stopper.join();
  const auto served = server.served(1s);
  ASSERT_TRUE(served);
  EXPECT_TRUE(served->has_value());
  const auto start = steadyClock::now();
  server.shutdown();  // after the end: returns at once
  EXPECT_LT(steadyClock::now() - start, 500ms);
}

// The stop request's own answer arrives whole before the server ends.
TEST(LocalServer, StopRequestIsAnsweredAndEndsServing) {
  runningServer server;
  httpClient client(server.port());
  ASSERT_TRUE(client.send(stopRequest(server.port())));
  const auto answer = client.receive();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, "Player beendet. Du kannst diesen Tab schließen.\n");
  EXPECT_TRUE(client.closedWithin(2s));
  const auto served = server.served(4s);
  ASSERT_TRUE(served);
  EXPECT_TRUE(served->has_value());
}

}  // namespace
