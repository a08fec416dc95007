// The processor flags are hidden from OpenSSL only while it starts; the
// player's own children (the browser) see the environment it was given.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>

#include "start/hidden_environment.h"

using namespace player;

namespace {

TEST(HiddenEnvironmentVariable, ComesBackUnchanged) {
  const char* name = "PLAYER_TEST_HIDDEN_VARIABLE";
  for (const std::string value : {"0x1234:~0x5", "", "Grüße"}) {
    SCOPED_TRACE(value);
    ASSERT_EQ(setenv(name, value.c_str(), 1), 0);
    {
      const hiddenEnvironmentVariable hidden(name);
      EXPECT_EQ(getenv(name), nullptr);
    }
    ASSERT_NE(getenv(name), nullptr);
    EXPECT_EQ(std::string(getenv(name)), value);
  }
  unsetenv(name);
  { const hiddenEnvironmentVariable hidden(name); }
  EXPECT_EQ(getenv(name), nullptr);
}

}  // namespace
