// The request line's bytes are fixed: member order, escaping, line feed.
#include "exchange/request_line.h"

#include <gtest/gtest.h>

using namespace player;

namespace {

// The expected lines below repeat this value, so the two must change together.
constexpr auto host = "192.0.2.7:4242";

struct lineCase {
  const char* path;
  const char* line;  // without the line feed
};

const lineCase lineCases[] = {
    {"/", R"({"tivra":1,"method":"get","host":"192.0.2.7:4242","path":"/"})"},
    {"/pages/17", R"({"tivra":1,"method":"get","host":"192.0.2.7:4242","path":"/pages/17"})"},
    {"/search?q=Hallo%20Welt",
     R"({"tivra":1,"method":"get","host":"192.0.2.7:4242","path":"/search","query":{"q":"Hallo Welt"}})"},
    {"/search?q=", R"({"tivra":1,"method":"get","host":"192.0.2.7:4242","path":"/search","query":{"q":""}})"},
    {"/search/2?q=%C3%A4",
     "{\"tivra\":1,\"method\":\"get\",\"host\":\"192.0.2.7:4242\",\"path\":\"/search/2\",\"query\":{\"q\":\"\xC3\xA4\"}}"},
    {"/search?q=%3Cb%3E%20%26%20%22x%22",
     R"({"tivra":1,"method":"get","host":"192.0.2.7:4242","path":"/search","query":{"q":"\u003cb\u003e \u0026 \"x\""}})"},
    {"/search?q=a%5Cb", R"({"tivra":1,"method":"get","host":"192.0.2.7:4242","path":"/search","query":{"q":"a\\b"}})"},
    {"/search?q=%E2%80%A8%E2%80%A9",
     R"({"tivra":1,"method":"get","host":"192.0.2.7:4242","path":"/search","query":{"q":"\u2028\u2029"}})"},
    // Slashes, apostrophes and other punctuation stay as they are.
    {"/search?q=%2F%27%3B%23%25",
     R"({"tivra":1,"method":"get","host":"192.0.2.7:4242","path":"/search","query":{"q":"/';#%"}})"},
};

TEST(RequestLine, BytesForEachPathForm) {
  for (const auto& row : lineCases) {
    const auto path = parseReaderPath(row.path);
    // Stops here if the path is refused, since the next line dereferences it.
    ASSERT_TRUE(path) << row.path;
    EXPECT_EQ(readerRequestLine(host, *path), std::string(row.line) + "\n") << row.path;
  }
}

TEST(RequestLine, LongestSearchStaysFarBelowTheLimit) {
  // 100 characters that each take six bytes once written.
  std::string query;
  // Each "%3C" is written as six bytes, so the query takes 600. With 92 bytes around it, line feed
  // included, the line has 692.
  for (int i = 0; i < 100; ++i) query += "%3C";
  const auto line = readerRequestLine(host, *parseReaderPath("/search/999999?q=" + query));
  ASSERT_TRUE(line);
  EXPECT_LT(line->size(), 700u);
}

// The limit counts the line feed: 4096 bytes in all pass, 4097 fail.
TEST(RequestLine, LimitOf4096BytesWithTheLineFeed) {
  // The size with an empty path, line feed included. Each 'a' needs no escaping and adds exactly
  // one byte, so the path below fills the line to the limit.
  const std::size_t envelope = requestLine(readerRequest{.Host = host, .Path = "", .Query = {}})->size();
  readerRequest request{.Host = host, .Path = std::string(maxRequestLineBytes - envelope, 'a'), .Query = {}};
  const auto longest = requestLine(request);
  ASSERT_TRUE(longest);
  EXPECT_EQ(longest->size(), 4096u);
  request.Path += 'a';
  EXPECT_FALSE(requestLine(request));
}

}  // namespace
