// Hostile local clients against the real player in browser mode: raw-socket
// connections (plain POSIX sockets, none of the project's HTTP code) whose
// refused body never ends its framing or arrives drop by drop, or that flood
// the player after its last answer. Each one is cut off, at once by a byte
// bound or the linger after the last answer, or at the latest by the
// 8-second read limit; the player's memory stays flat, and it answers
// another connection meanwhile. Every row has a player of its own, so the
// rows can run side by side.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <future>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/http_client.h"
#include "tests/support/local_url.h"
#include "tests/support/started_player.h"

using namespace player;

namespace {

using namespace std::chrono_literals;
using steadyClock = std::chrono::steady_clock;

// The player's read limit for a whole request, and what a loaded machine
// may add to it.
constexpr auto readLimit = 8s;
constexpr auto slack = 1s;
// A byte bound, or the half second after a last answer, cuts a connection
// off long before the read limit.
constexpr auto cutOffEarly = 3s;
// What a row that could fill the player's memory sends at most: far more
// than the player may keep.
constexpr std::size_t memoryFillBytes = 64u << 20;
constexpr std::size_t unbounded = static_cast<std::size_t>(-1);
// How much the player's peak resident memory may grow during a row.
constexpr std::int64_t memoryGrowthKiB = 16 * 1024;

// A kernel figure of the process from /proc, in KiB ("VmHWM", "VmRSS").
std::int64_t memoryKiB(pid_t pid, const std::string& name) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(name + ":")) return std::stoll(line.substr(name.size() + 1));
  }
  throw std::runtime_error("no " + name + " for process " + std::to_string(pid));
}

// A TCP connection on a bare socket: sends what it is given as fast as the
// player takes it, drops what the player answers, and notes when the player
// has closed the connection. The player's end of sending alone (after a last
// answer) is a close only to a client that no longer sends; one that still
// sends sees the close when sending fails.
class rawConnection {
 public:
  explicit rawConnection(unsigned short port) : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (socket_ < 0 || ::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      throw std::runtime_error("cannot connect to port " + std::to_string(port));
    }
    const int on = 1;
    (void)setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  ~rawConnection() { ::close(socket_); }
  rawConnection(const rawConnection&) = delete;
  rawConnection& operator=(const rawConnection&) = delete;

  // Sends all of bytes unless the player closes first or the time is up;
  // true when all went out.
  bool send(std::string_view bytes, steadyClock::time_point until) {
    while (!bytes.empty() && !closed_) {
      if (!wait(POLLOUT, until)) return false;
      const ssize_t sent = ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(sent));
      } else if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        noteClosed(steadyClock::now());  // reset or broken: the player has closed
      }
    }
    return bytes.empty() && !closed_;
  }

  // Waits until the player has closed the connection or the time is up. A
  // FIN that arrives while waiting here is the close; one that came while
  // sending leaves it to the next send to find out whether the player still
  // reads.
  bool closedBy(steadyClock::time_point until) {
    if (closed_ || sendingEnded_) return closed_;
    if (!wait(0, until) && sendingEnded_) noteClosed(sendingEndedAt_);
    return closed_;
  }

  // When the close was seen.
  std::optional<steadyClock::time_point> closedAt() const { return closed_ ? std::optional(closedAt_) : std::nullopt; }

 private:
  // Waits until the socket can take more (wanted POLLOUT) or, with nothing
  // wanted, until the player ends its sending; takes in whatever the player
  // sends on the way. False when the connection closed, the player's
  // sending ended while nothing was wanted, or the time ran out.
  bool wait(short wanted, steadyClock::time_point until) {
    for (;;) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - steadyClock::now());
      if (left.count() <= 0 || closed_) return false;
      const short events = static_cast<short>(wanted | (sendingEnded_ ? 0 : POLLIN));
      if (events == 0) return false;
      pollfd watched{socket_, events, 0};
      const int ready = ::poll(&watched, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) throw std::runtime_error("poll failed");
      if (ready == 0) continue;
      if (!sendingEnded_ && (watched.revents & (POLLIN | POLLHUP | POLLERR))) {
        char scratch[4096];
        const ssize_t got = ::recv(socket_, scratch, sizeof scratch, MSG_DONTWAIT);
        if (got == 0) {
          sendingEnded_ = true;
          sendingEndedAt_ = steadyClock::now();
          if (wanted == 0) return false;
        } else if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
          noteClosed(steadyClock::now());
          return false;
        }
      }
      // An error or hang-up is for the send to find out.
      if (wanted != 0 && (watched.revents & (wanted | POLLHUP | POLLERR))) return true;
    }
  }

  void noteClosed(steadyClock::time_point at) {
    if (closed_) return;
    closed_ = true;
    closedAt_ = at;
  }

  int socket_;
  bool closed_ = false;
  steadyClock::time_point closedAt_;
  bool sendingEnded_ = false;  // the player's FIN has arrived
  steadyClock::time_point sendingEndedAt_;
};

// One hostile client: a GET for the icon (refused with 403 when it has a
// body) and then bytes that never finish it: first once, then piece again
// and again.
struct attack {
  std::string id;  // the test's name
  std::string fields;
  std::string first;
  std::string piece;
  std::chrono::milliseconds pause;  // between pieces
  std::size_t sendAtMost;
  bool cutOffEarly;  // else at the read limit
};

// Rows print by name, not as bytes.
void PrintTo(const attack& row, std::ostream* out) { *out << row.id; }

std::string repeated(const std::string& unit, std::size_t atLeast) {
  std::string text;
  while (text.size() < atLeast) text += unit;
  return text;
}

const std::vector<attack>& attacks() {
  static const std::vector<attack> rows{
      {"EndlessChunkExtension", "Transfer-Encoding: chunked\r\n", "1;", std::string(64 * 1024, 'a'), 0ms,
       memoryFillBytes, true},
      {"EndlessTrailer", "Transfer-Encoding: chunked\r\n", "1\r\na\r\n0\r\nX-Trailer: ", std::string(64 * 1024, 'a'),
       0ms, memoryFillBytes, true},
      {"SmallChunksWithLongExtensions", "Transfer-Encoding: chunked\r\n", "",
       repeated("1;" + std::string(4000, 'e') + "\r\na\r\n", 64 * 1024), 0ms, memoryFillBytes, true},
      {"SlowlyDrippedChunks", "Transfer-Encoding: chunked\r\n", "", "1\r\na\r\n", 100ms, unbounded, false},
      {"SlowlyDrippedDeclaredBody", "Content-Length: 100000\r\n", "", "a", 100ms, unbounded, false},
      // The player reads on after its last answer only to close cleanly; a
      // flood that it drops as it reads does not keep it reading.
      {"FloodAfterTheLastAnswer", "Connection: close\r\n", "", std::string(64 * 1024, 'x'), 0ms, unbounded, true},
  };
  return rows;
}

// The real program in browser mode, without a browser; stopped with the
// page's own stop request at the end.
class playerProcess {
 public:
  playerProcess() : player_(PLAYER_BINARY, {"-local"}) {}
  unsigned short port() const { return player_.port; }
  pid_t pid() const { return player_.process.pid(); }
  // Whether the icon is answered on a connection of its own within the time.
  bool answersIcon(std::chrono::milliseconds within) const {
    const auto answer = sendAndReceive(port(), getRequest("/favicon.ico", hostOf(port())), within);
    return answer && answer->status == 204;
  }
  std::optional<int> stop() {
    (void)sendAndReceive(port(), stopRequest(port()));
    return player_.process.waitForExit(5s);
  }

 private:
  startedPlayer player_;
};

class HostileClient : public ::testing::TestWithParam<attack> {};

TEST_P(HostileClient, IsCutOffWhileThePlayerStaysSmallAndServesOthers) {
  const attack& row = GetParam();
  playerProcess player;
  ASSERT_TRUE(player.answersIcon(5s));
  const std::int64_t peakBefore = memoryKiB(player.pid(), "VmHWM");

  // The hostile client runs on a thread of its own; the test meanwhile asks
  // for the icon on other connections.
  std::atomic<bool> started{false};
  std::atomic<bool> ended{false};
  const auto began = steadyClock::now();
  const auto giveUp = began + readLimit + slack + 1s;
  auto hostile = std::async(std::launch::async, [&]() -> std::optional<steadyClock::duration> {
    rawConnection connection(player.port());
    const std::string request = getRequest("/favicon.ico", hostOf(player.port()), row.fields);
    bool going = connection.send(request + row.first, giveUp);
    started = true;
    for (std::size_t sent = 0; going && sent < row.sendAtMost; sent += row.piece.size()) {
      going = connection.send(row.piece, giveUp);
      if (going && row.pause > 0ms) going = !connection.closedBy(steadyClock::now() + row.pause);
    }
    connection.closedBy(giveUp);
    ended = true;
    if (const auto at = connection.closedAt()) return *at - began;
    return std::nullopt;
  });

  while (!started && steadyClock::now() < giveUp) std::this_thread::sleep_for(10ms);
  int sideRequests = 0;
  do {
    EXPECT_TRUE(player.answersIcon(2s)) << "side request " << sideRequests;
    ++sideRequests;
  } while (!ended && hostile.wait_for(500ms) != std::future_status::ready);

  const auto closedAfter = hostile.get();
  ASSERT_TRUE(closedAfter) << "still open after " << std::chrono::duration_cast<std::chrono::seconds>(giveUp - began);
  const auto seconds = std::chrono::duration<double>(*closedAfter).count();
  EXPECT_LT(*closedAfter, readLimit + slack) << seconds << " s";
  if (row.cutOffEarly) {
    EXPECT_LT(*closedAfter, cutOffEarly) << seconds << " s";
  } else {
    EXPECT_GE(*closedAfter, readLimit - 500ms) << seconds << " s";
  }
  const std::int64_t grown = memoryKiB(player.pid(), "VmHWM") - peakBefore;
  EXPECT_LE(grown, memoryGrowthKiB) << "peak resident memory grew by " << grown << " KiB";

  EXPECT_TRUE(player.answersIcon(2s));
  EXPECT_EQ(player.stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, HostileClient, ::testing::ValuesIn(attacks()),
                         [](const ::testing::TestParamInfo<attack>& info) { return info.param.id; });

}  // namespace
