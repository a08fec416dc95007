#include "reader/reader_frame.h"

#include <algorithm>
#include <array>

namespace {

constexpr auto invalidFrame = "invalid reader frame";
constexpr auto multipleFrames = "multiple reader frames";

// One byte more than the longest line, so that a longest line followed by
// more data is told apart from a longest line followed by the end.
constexpr std::size_t readLimit = maxReaderFrameBytes + 1;
constexpr std::size_t bufferBytes = 4096;

// The stream as seen through the read limit: reaching it counts as the end.
class limitedStream {
 public:
  explicit limitedStream(byteStream& stream) : stream_(stream) {}

  result<std::size_t> readSome(std::span<char> buffer) {
    const std::size_t allowed = std::min(buffer.size(), readLimit - taken_);
    if (allowed == 0) return 0;
    auto count = stream_.readSome(buffer.first(allowed));
    if (count) taken_ += *count;
    return count;
  }

 private:
  byteStream& stream_;
  std::size_t taken_ = 0;
};

}  // namespace

result<std::string> readReaderFrame(byteStream& source) {
  limitedStream stream(source);
  std::array<char, bufferBytes> buffer;
  std::string line;
  std::size_t afterLineFeed = 0;  // bytes read past the line feed
  for (;;) {
    const auto count = stream.readSome(buffer);
    if (!count || *count == 0) return fail(invalidFrame);
    const auto chunk = std::span<const char>(buffer).first(*count);
    const auto lineFeed = std::find(chunk.begin(), chunk.end(), '\n');
    line.append(chunk.begin(), lineFeed);
    if (lineFeed != chunk.end()) {
      afterLineFeed = static_cast<std::size_t>(chunk.end() - lineFeed) - 1;
      break;
    }
  }
  const std::size_t lineBytes = line.size() + 1;
  if (lineBytes < 2 || lineBytes > maxReaderFrameBytes) return fail(invalidFrame);
  if (line.find('\r') != std::string::npos) return fail(invalidFrame);
  if (afterLineFeed > 0) return fail(multipleFrames);
  char extra = 0;
  const auto more = stream.readSome(std::span<char>(&extra, 1));
  if (!more || *more != 0) return fail(multipleFrames);
  return line;
}
