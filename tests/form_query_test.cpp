// The search form's query, read as a browser writes it.
#include "handler/form_query.h"

#include <gtest/gtest.h>

using namespace player;

namespace {

TEST(FormQuery, ParsesLikeABrowserForm) {
  const auto query = parseFormQuery("q=Hallo+Welt&x=%C3%A4&&q=2&empty&eq==a");
  EXPECT_FALSE(query.malformed);
  ASSERT_EQ(query.fields.size(), 5u);
  EXPECT_EQ(query.first("q"), "Hallo Welt");
  EXPECT_EQ(query.first("x"), "ä");
  EXPECT_EQ(query.first("empty"), "");
  EXPECT_EQ(query.first("eq"), "=a");
  EXPECT_EQ(query.first("none"), std::nullopt);
  EXPECT_EQ(query.count("q"), 2u);
  EXPECT_EQ(query.distinctNames(), 4u);
  EXPECT_EQ(parseFormQuery("%71=a").first("q"), "a");

  for (const char* malformed : {"q=a;b", "q=a&x=;", ";", "q=%zz", "q=a&x=%2", "%g1=a"}) {
    EXPECT_TRUE(parseFormQuery(malformed).malformed) << malformed;
  }
  // The other fields still read, so a page's search box shows them.
  EXPECT_EQ(parseFormQuery("x=;&q=a").first("q"), "a");
}

}  // namespace
