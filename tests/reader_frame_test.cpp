// The response frame: exactly one line, then the end of the stream.
#include "reader/reader_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace {

// A byte stream in memory that hands out at most `piece` bytes per read and
// ends either with the end of the stream or with a failure.
class memoryStream final : public byteStream {
 public:
  enum class ending { end, failure };
  explicit memoryStream(std::string bytes, std::size_t piece = 4096, ending how = ending::end)
      : bytes_(std::move(bytes)), piece_(piece), ending_(how) {}

  result<std::size_t> readSome(std::span<char> buffer) override {
    if (offset_ == bytes_.size()) {
      if (ending_ == ending::failure) return fail("broken");
      return 0;
    }
    const std::size_t count = std::min({buffer.size(), piece_, bytes_.size() - offset_});
    std::copy_n(bytes_.data() + offset_, count, buffer.data());
    offset_ += count;
    return count;
  }
  std::size_t taken() const { return offset_; }

 private:
  std::string bytes_;
  std::size_t piece_;
  ending ending_;
  std::size_t offset_ = 0;
};

constexpr auto invalid = "invalid reader frame";
constexpr auto multiple = "multiple reader frames";

struct frameCase {
  const char* name;
  std::string stream;
  std::optional<std::string> line;  // nothing: the error below
  const char* error = nullptr;
  memoryStream::ending ending = memoryStream::ending::end;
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
    {"FailureBeforeTheLineFeed", "{}", std::nullopt, invalid, memoryStream::ending::failure},
    {"FailureAfterTheLine", "{}\n", std::nullopt, multiple, memoryStream::ending::failure},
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
    memoryStream stream(row.stream, piece, row.ending);
    const auto line = readReaderFrame(stream);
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
  memoryStream endless(std::string(3'000'000, 'x'));
  const auto line = readReaderFrame(endless);
  ASSERT_FALSE(line);
  EXPECT_EQ(line.error().message, invalid);
  EXPECT_EQ(endless.taken(), 1'048'577u);

  memoryStream longestThenMore(longest + "\n" + std::string(100, 'x'));
  EXPECT_FALSE(readReaderFrame(longestThenMore));
  EXPECT_EQ(longestThenMore.taken(), 1'048'577u);
}

}  // namespace
