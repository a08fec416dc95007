/*
 * Runs a child on an io_context that turns only while the test is inside readLine or waitForExit,
 * so the handlers run on the calling thread and need no lock. The constructor starts the child and
 * queues a read on each pipe and a wait for the exit; their handlers add to the texts and set the
 * flags. runUntil turns the loop until a condition on that state holds.
 */
#include "tests/support/background_process.h"

#include <array>
#include <boost/asio/steady_timer.hpp>

#include "tests/support/process_launch.h"

namespace player {

namespace asio = boost::asio;
namespace process = processLaunch::process;
using steadyClock = std::chrono::steady_clock;

// The child and its two pipes, read continuously on the test's own thread
// whenever it waits.
struct backgroundProcess::running {
  // Declared first so that it is destroyed last, after the pipes and the child that use it.
  asio::io_context io;
  asio::readable_pipe output{io};
  asio::readable_pipe error{io};
  std::optional<process::process> child;
  std::array<char, 4096> outputChunk{};
  std::array<char, 4096> errorChunk{};
  bool outputOpen = true;
  bool errorOpen = true;
  bool exited = false;

  void readMore(asio::readable_pipe& pipe, std::array<char, 4096>& chunk, std::string& into, bool& open) {
    pipe.async_read_some(asio::buffer(chunk),
                         [this, &pipe, &chunk, &into, &open](boost::system::error_code failed, std::size_t got) {
                           into.append(chunk.data(), got);
                           if (failed) {
                             // End of file arrives as an error too; with no new read queued, the
                             // loop can run out of work.
                             open = false;
                             return;
                           }
                           readMore(pipe, chunk, into, open);
                         });
  }
};

backgroundProcess::backgroundProcess(const std::string& program, const std::vector<std::string>& arguments,
                                     const std::map<std::string, std::string>& environment)
    : running_(std::make_unique<running>()) {
  auto& state = *running_;
  process::process_stdio streams{nullptr, state.output, state.error};
  state.child.emplace(processLaunch::start(state.io, {program, arguments, environment, {}}, streams));
  pid_ = static_cast<pid_t>(state.child->id());
  state.readMore(state.output, state.outputChunk, output_, state.outputOpen);
  state.readMore(state.error, state.errorChunk, error_, state.errorOpen);
  state.child->async_wait([&state](boost::system::error_code, int) { state.exited = true; });
}

backgroundProcess::~backgroundProcess() {
  auto& state = *running_;
  // The flag is set only once its handler has run, so a child that ended unseen is still reaped
  // here.
  if (!state.exited) {
    // Killed and reaped, so that no zombie outlives the test.
    boost::system::error_code ignored;
    state.child->terminate(ignored);
    state.child->wait(ignored);
  }
}

template <class Condition>
bool backgroundProcess::runUntil(steadyClock::time_point deadline, Condition done) {
  auto& io = running_->io;
  // Tested before the clock, so a line already buffered is returned even with a timeout of zero.
  while (!done()) {
    const auto now = steadyClock::now();
    if (now >= deadline) return false;
    // A context that ran out of work stays stopped and would run nothing more without this.
    io.restart();
    // Nothing left to wait for: neither output nor an exit will come.
    if (io.run_one_for(deadline - now) == 0 && io.stopped() && !done()) return false;
  }
  return true;
}

std::optional<std::string> backgroundProcess::readLine(std::chrono::milliseconds timeout) {
  const auto deadline = steadyClock::now() + timeout;
  runUntil(deadline, [&] { return output_.find('\n') != std::string::npos || !running_->outputOpen; });
  // With "a\nb" buffered the first call takes "a"; if the output then ends, the next returns
  // nothing and "b" stays in unreadOutput.
  const auto end = output_.find('\n');
  if (end == std::string::npos) return std::nullopt;
  std::string line = output_.substr(0, end);
  output_.erase(0, end + 1);
  return line;
}

// Once the exit has been seen, the process id may belong to another process, so nothing is sent.
bool backgroundProcess::askToEnd() { return !running_->exited && processLaunch::askToEnd(*running_->child); }

std::optional<int> backgroundProcess::waitForExit(std::chrono::milliseconds timeout) {
  auto& state = *running_;
  if (!exitStatus_) {
    if (!runUntil(steadyClock::now() + timeout, [&] { return state.exited; })) return std::nullopt;
    exitStatus_ = processLaunch::shellStatus(*state.child);
  }
  // What it wrote before it ended is still in the pipes; a child of its own
  // that holds them open must not keep the test waiting.
  runUntil(steadyClock::now() + std::chrono::seconds(2), [&] { return !state.outputOpen && !state.errorOpen; });
  // Given even if the pipes are still open after those two seconds, which come on top of the
  // timeout.
  return exitStatus_;
}

}  // namespace player
