// The Date field of the local server's answers.
#include "http/http_date.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using namespace player;

namespace {

using namespace std::chrono_literals;

TEST(HttpDate, IsAnImfFixdateInGmt) {
  struct row {
    // The clock's own duration type keeps the 999 ms of the second row; a field in whole seconds
    // would not accept that value.
    std::chrono::system_clock::duration sinceEpoch;
    std::string text;
  };
  // Calendar edges: the epoch itself, a leap day in a century year divisible by 400, a year's last
  // second, and 4102444800, past the signed 32-bit limit of 2147483647.
  const std::vector<row> rows{
      {784111777s, "Sun, 06 Nov 1994 08:49:37 GMT"},
      {784111777s + 999ms, "Sun, 06 Nov 1994 08:49:37 GMT"},  // the second begun, not the next one
      {0s, "Thu, 01 Jan 1970 00:00:00 GMT"},
      {951782400s, "Tue, 29 Feb 2000 00:00:00 GMT"},
      {1704067199s, "Sun, 31 Dec 2023 23:59:59 GMT"},
      {4102444800s, "Fri, 01 Jan 2100 00:00:00 GMT"},
  };
  for (const auto& [sinceEpoch, text] : rows) {
    EXPECT_EQ(httpDate(std::chrono::system_clock::time_point(sinceEpoch)), text);
  }
}

}  // namespace
