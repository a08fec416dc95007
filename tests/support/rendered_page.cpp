/*
 * Collects the pieces a template writes into one string and records a test failure when rendering
 * fails.
 */
#include "tests/support/rendered_page.h"

#include <gtest/gtest.h>

namespace player {

std::string renderedPage(const htmlTemplate& page, const screenData& data) {
  std::string out;
  const auto rendered = page.render(data, [&](std::string_view bytes) {
    out += bytes;
    return true;
  });
  EXPECT_TRUE(rendered.has_value());
  return out;
}

}  // namespace player
