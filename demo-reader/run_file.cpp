#include "demo-reader/run_file.h"

#include <chrono>
#include <fstream>
#include <system_error>

namespace player {

namespace {

// Quick enough that the reader is gone by the time a person looks again.
constexpr auto lookInterval = std::chrono::milliseconds(200);

}  // namespace

result<std::unique_ptr<runFile>> runFile::create(const std::filesystem::path& path, std::string_view endpoint) {
  // Written beside it and renamed, so that whoever sees the file sees its
  // whole line.
  auto partial = path;
  partial += ".part";
  std::ofstream file(partial, std::ios::binary | std::ios::trunc);
  file << endpoint << '\n';
  file.close();
  std::error_code failed;
  if (file) std::filesystem::rename(partial, path, failed);
  if (!file || failed) {
    std::filesystem::remove(partial, failed);
    return fail("cannot write the run file " + path.string());
  }
  return std::unique_ptr<runFile>(new runFile(path));
}

runFile::~runFile() {
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

void runFile::watch(boost::asio::io_context& io, std::function<void()> whenGone) {
  timer_ = std::make_unique<boost::asio::steady_timer>(io);
  whenGone_ = std::move(whenGone);
  lookAgain();
}

void runFile::lookAgain() {
  timer_->expires_after(lookInterval);
  timer_->async_wait([this](const boost::system::error_code& error) {
    if (error) return;
    std::error_code unknown;
    // A failed look (a folder gone away, no rights) does not count as removal.
    if (!std::filesystem::exists(path_, unknown) && !unknown) {
      whenGone_();
      return;
    }
    lookAgain();
  });
}

}  // namespace player
