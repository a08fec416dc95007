// The response frame: exactly one line, then the end of the stream.
#include "exchange/reader_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

using namespace player;

namespace {

// A source in memory that takes at most `piece` bytes per wait and ends
// either with the end of the stream or with a failure. Like the channel, it
// keeps no more than the read limit and drops the rest.
class memoryFrameSource final : public frameSource {
 public:
  enum class ending { end, failure };
  explicit memoryFrameSource(std::string bytes, std::size_t piece = 4096, ending how = ending::end)
      : bytes_(std::move(bytes)), piece_(piece), ending_(how) {}

  std::string& received() override { return received_; }

  next waitBeyond(std::size_t known) override {
    if (received_.size() >= readerFrameReadLimit) waitedAtTheLimit_ = true;
    while (received_.size() <= known) {
      if (offset_ == bytes_.size()) return ending_ == ending::failure ? next::broken : next::ended;
      const std::size_t count = std::min(piece_, bytes_.size() - offset_);
      const std::size_t kept = std::min(count, readerFrameReadLimit - received_.size());
      received_.append(bytes_, offset_, kept);
      offset_ += count;
      if (received_.size() == readerFrameReadLimit && received_.size() <= known) return next::ended;
    }
    return next::more;
  }
  std::size_t kept() const { return received_.size(); }
  // Whether the reader still asked for more once the limit was reached.
  bool waitedAtTheLimit() const { return waitedAtTheLimit_; }

 private:
  std::string bytes_;
  std::size_t piece_;
  ending ending_;
  std::size_t offset_ = 0;
  std::string received_;
  bool waitedAtTheLimit_ = false;
};

constexpr auto invalid = "invalid reader frame";
constexpr auto multiple = "multiple reader frames";

struct frameCase {
  const char* name;
  std::string stream;
  std::optional<std::string> line;  // nothing: the error below
  const char* error = nullptr;
  memoryFrameSource::ending ending = memoryFrameSource::ending::end;
};

// Test names show the row's name, not its bytes.
void PrintTo(const frameCase& row, std::ostream* out) { *out << row.name; }

const std::string longest(1'048'575, 'x');

const frameCase frameCases[] = {
    {"OneLine", "{}\n", "{}"},
    {"OneByteLine", "x\n", "x"},
    {"EmptyStream", "", std::nullopt, invalid},
    {"LoneLineFeed", "\n", std::nullopt, invalid},
    {"NoLineFeed", "{}", std::nullopt, invalid},
    {"CarriageReturnLineFeed", "{}\r\n", std::nullopt, invalid},
    {"CarriageReturnInside", "{\r}\n", std::nullopt, invalid},
    {"SecondLine", "{}\n{}\n", std::nullopt, multiple},
    {"SecondLineFeed", "{}\n\n", std::nullopt, multiple},
    {"OneByteMore", "{}\nx", std::nullopt, multiple},
    {"FailureBeforeTheLineFeed", "{}", std::nullopt, invalid, memoryFrameSource::ending::failure},
    {"FailureAfterTheLine", "{}\n", std::nullopt, multiple, memoryFrameSource::ending::failure},
    {"LongestLine", longest + "\n", longest},
    {"LongestLineAndOneByteMore", longest + "x\n", std::nullopt, invalid},
    {"LongestLineThenMore", longest + "\nx", std::nullopt, multiple},
    // A carriage return is checked before what follows the line.
    {"CarriageReturnThenMore", "{}\r\nx", std::nullopt, invalid},
};

class readerFrameCase : public testing::TestWithParam<frameCase> {};

TEST_P(readerFrameCase, ReadsInAnyPieces) {
  const frameCase& row = GetParam();
  for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{4096}, std::size_t{1} << 20}) {
    if (piece == 1 && row.stream.size() > 100'000) continue;
    memoryFrameSource stream(row.stream, piece, row.ending);
    const auto line = readReaderFrame(stream);
    EXPECT_FALSE(stream.waitedAtTheLimit()) << "in pieces of " << piece;
    if (row.line) {
      ASSERT_TRUE(line) << line.error().message << " in pieces of " << piece;
      EXPECT_EQ(*line, *row.line);
    } else {
      ASSERT_FALSE(line) << "in pieces of " << piece;
      EXPECT_EQ(line.error().message, row.error) << "in pieces of " << piece;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, readerFrameCase, testing::ValuesIn(frameCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReaderFrame, NeverTakesMoreThanTheLimit) {
  memoryFrameSource endless(std::string(3'000'000, 'x'));
  const auto line = readReaderFrame(endless);
  ASSERT_FALSE(line);
  EXPECT_EQ(line.error().message, invalid);
  EXPECT_EQ(endless.kept(), 1'048'577u);
  EXPECT_FALSE(endless.waitedAtTheLimit());

  memoryFrameSource longestThenMore(longest + "\n" + std::string(100, 'x'));
  EXPECT_FALSE(readReaderFrame(longestThenMore));
  EXPECT_EQ(longestThenMore.kept(), 1'048'577u);
  EXPECT_FALSE(longestThenMore.waitedAtTheLimit());
}

// The line is the source's own buffer, handed on without a copy.
TEST(ReaderFrame, HandsOnTheSourcesBuffer) {
  memoryFrameSource source(longest + "\n", std::size_t{1} << 21);
  const char* buffer = nullptr;
  source.waitBeyond(0);
  buffer = source.received().data();
  const auto line = readReaderFrame(source);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->size(), longest.size());
  EXPECT_EQ(line->data(), buffer);
}

}  // namespace
