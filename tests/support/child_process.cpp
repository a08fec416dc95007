#include "tests/support/child_process.h"

#include <array>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <functional>
#include <memory>
#include <optional>

#include "tests/support/process_launch.h"

namespace player {

namespace asio = boost::asio;
namespace process = processLaunch::process;

namespace {

// Everything one run waits for: the input written, both outputs read to
// their end, the process's exit; the deadline stops what is still open.
class runningChild {
 public:
  runningChild(const std::string& program, const std::vector<std::string>& arguments, const processOptions& options)
      : input_(io_), output_(io_), error_(io_), deadline_(io_) {
    process::process_stdio streams{input_, output_, error_};
    child_.emplace(processLaunch::start(
        io_, {program, arguments, options.environment, options.unsetEnvironment}, streams));
    standardInput_ = options.standardInput;
    deadline_.expires_after(options.timeout);
  }

  processResult run() {
    writeInput();
    readAll(output_, result_.standardOutput);
    readAll(error_, result_.standardError);
    ++pending_;
    child_->async_wait([this](boost::system::error_code failed, int) {
      exited_ = !failed;
      finished();
    });
    deadline_.async_wait([this](boost::system::error_code cancelled) {
      if (cancelled) return;
      // Killed, and its pipes closed: a child of its own that holds them
      // open must not keep the test waiting either.
      boost::system::error_code ignored;
      if (!exited_) child_->terminate(ignored);
      timedOut_ = !exited_;
      input_.close(ignored);
      output_.close(ignored);
      error_.close(ignored);
    });
    io_.run();
    result_.exitStatus = exited_ && !timedOut_ && processLaunch::exitedByItself(*child_)
                             ? processLaunch::shellStatus(*child_)
                             : -1;
    return result_;
  }

 private:
  void finished() {
    if (--pending_ == 0) deadline_.cancel();
  }

  void writeInput() {
    boost::system::error_code ignored;
    if (standardInput_.empty()) {
      input_.close(ignored);
      return;
    }
    ++pending_;
    // A child that stops reading early makes the write fail; that is its
    // business, not a fault of the run.
    asio::async_write(input_, asio::buffer(standardInput_), [this](boost::system::error_code, std::size_t) {
      boost::system::error_code ignored;
      input_.close(ignored);
      finished();
    });
  }

  void readAll(asio::readable_pipe& pipe, std::string& into) {
    ++pending_;
    readMore(pipe, into);
  }
  void readMore(asio::readable_pipe& pipe, std::string& into) {
    pipe.async_read_some(asio::buffer(chunk(pipe)), [this, &pipe, &into](boost::system::error_code failed,
                                                                         std::size_t got) {
      into.append(chunk(pipe).data(), got);
      if (failed) {
        finished();
        return;
      }
      readMore(pipe, into);
    });
  }
  std::array<char, 65536>& chunk(const asio::readable_pipe& pipe) { return &pipe == &output_ ? outputChunk_ : errorChunk_; }

  asio::io_context io_;
  asio::writable_pipe input_;
  asio::readable_pipe output_;
  asio::readable_pipe error_;
  asio::steady_timer deadline_;
  std::optional<process::process> child_;
  std::string standardInput_;
  std::array<char, 65536> outputChunk_{};
  std::array<char, 65536> errorChunk_{};
  int pending_ = 0;
  bool exited_ = false;
  bool timedOut_ = false;
  processResult result_;
};

}  // namespace

processResult runProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const processOptions& options) {
  runningChild child(program, arguments, options);
  return child.run();
}

}  // namespace player
