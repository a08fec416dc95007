#include "exchange/reader_frame.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace player {

namespace {

constexpr auto invalidFrame = "invalid reader frame";
constexpr auto multipleFrames = "multiple reader frames";

// Where the first line feed stands, waiting for more until one comes, the
// stream ends or the read limit is reached; each byte is looked at once.
std::optional<std::size_t> firstLineFeed(frameSource& source) {
  std::size_t scanned = 0;
  for (;;) {
    const std::string& bytes = source.received();
    const std::size_t held = std::min(bytes.size(), readerFrameReadLimit);
    const void* found = std::memchr(bytes.data() + scanned, '\n', held - scanned);
    if (found != nullptr) return static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data());
    scanned = held;
    if (held == readerFrameReadLimit) return std::nullopt;
    if (source.waitBeyond(held) != frameSource::next::more) return std::nullopt;
  }
}

}  // namespace

result<std::string> readReaderFrame(frameSource& source) {
  const auto lineFeed = firstLineFeed(source);
  if (!lineFeed) return fail(invalidFrame);
  const std::size_t lineBytes = *lineFeed + 1;
  if (lineBytes < 2 || lineBytes > maxReaderFrameBytes) return fail(invalidFrame);
  std::string& bytes = source.received();
  if (std::memchr(bytes.data(), '\r', *lineFeed) != nullptr) return fail(invalidFrame);
  // The stream must end right after the line feed: no byte may follow.
  if (bytes.size() > lineBytes) return fail(multipleFrames);
  if (source.waitBeyond(lineBytes) != frameSource::next::ended) return fail(multipleFrames);
  std::string line = std::move(source.received());
  line.resize(*lineFeed);
  return line;
}

}  // namespace player
