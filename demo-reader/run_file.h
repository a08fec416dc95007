#pragma once
// A file that stands for the demo reader's run: it appears once the reader
// accepts connections, and removing it stops the reader. A batch file can
// wait for the one and do the other, where it has no good way to learn a
// process's id or send it a signal.
//
//   auto running = runFile::create(path, "127.0.0.1:4242");
//   running->watch(io, [&] { io.stop(); });
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "ground/failure.h"

namespace player {

class runFile {
 public:
  // Writes the file with the endpoint as its one line.
  static result<std::unique_ptr<runFile>> create(const std::filesystem::path& path, std::string_view endpoint);
  // Removes the file if it is still there.
  ~runFile();
  runFile(const runFile&) = delete;
  runFile& operator=(const runFile&) = delete;

  // Looks for the file a few times a second on io and calls whenGone once it
  // has been removed.
  void watch(boost::asio::io_context& io, std::function<void()> whenGone);

 private:
  explicit runFile(std::filesystem::path path) : path_(std::move(path)) {}
  void lookAgain();

  std::filesystem::path path_;
  std::unique_ptr<boost::asio::steady_timer> timer_;
  std::function<void()> whenGone_;
};

}  // namespace player
