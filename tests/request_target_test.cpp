// The request target as the handler reads it: its decoded path, and whether
// it is in absolute form.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "handler/request_handler.h"

using namespace player;

namespace {

TEST(RequestTarget, DecodedPathAndAbsoluteForm) {
  EXPECT_EQ(decodedPath("/favicon%2Eico"), "/favicon.ico");
  EXPECT_EQ(decodedPath("/favicon%2eico?x=%zz"), "/favicon.ico");
  EXPECT_EQ(decodedPath("/a+b"), "/a+b");
  EXPECT_EQ(decodedPath("/a%20b"), "/a b");
  EXPECT_EQ(decodedPath("/a%2"), std::nullopt);
  EXPECT_EQ(decodedPath("/a%zz"), std::nullopt);

  for (const char* absolute : {"http://127.0.0.1:8080/", "HTTP://x", "a+b-c.d:rest", "localhost:8080", "x:"}) {
    EXPECT_TRUE(absoluteForm(absolute)) << absolute;
  }
  for (const char* origin : {"/", "/http://x", "/pages", "*", "127.0.0.1:8080", ":x", "1http://x", ""}) {
    EXPECT_FALSE(absoluteForm(origin)) << origin;
  }
}

}  // namespace
