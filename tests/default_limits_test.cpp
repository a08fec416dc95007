// Every limit the player runs with, against the system's numbers: a change
// of any of them, however small, fails here by name. The behaviour at each
// limit is tested where it lives; this table makes sure the limit itself is
// the right one.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "address/reader_path.h"
#include "answer/reader_document.h"
#include "browser/browser_mode.h"
#include "exchange/fetch_page.h"
#include "exchange/reader_frame.h"
#include "exchange/request_line.h"
#include "handler/fetch_slots.h"
#include "handler/request_handler.h"
#include "html/html_escaping.h"
#include "html/page_template.h"
#include "page/page_markup.h"

using namespace player;

namespace {

using namespace std::chrono_literals;

std::int64_t milliseconds(std::chrono::milliseconds time) { return time.count(); }

TEST(DefaultLimits, AreTheSystemsNumbers) {
  // What browserMode starts the server and the watchdog with.
  const browserModeParts player;
  struct row {
    std::string what;
    std::int64_t actual;
    std::int64_t expected;
  };
  const std::vector<row> rows{
      {"watchdog period, ms", milliseconds(player.watchdog.period), 60'000},
      {"idle limit, s", player.watchdog.idleLimitSeconds, 1800},
      {"request header time, ms", milliseconds(player.limits.headerTime), 5'000},
      {"request read time, ms", milliseconds(player.limits.readTime), 8'000},
      {"response write time, ms", milliseconds(player.limits.writeTime), 40'000},
      {"idle connection time, ms", milliseconds(player.limits.idleTime), 30'000},
      {"request line and header, bytes", static_cast<std::int64_t>(player.limits.headerBytes), 8192 + 4096},
      {"shutdown grace, ms", milliseconds(player.limits.shutdownGrace), 3'000},
      {"fetch slots", fetchSlots::capacity, 2},
      {"response frame with its line feed, bytes", static_cast<std::int64_t>(maxReaderFrameBytes), 1'048'576},
      {"status message as written, bytes", static_cast<std::int64_t>(maxMessageBytes), 4096},
      {"page title, characters", static_cast<std::int64_t>(maxTitleCharacters), 300},
      {"page main text, bytes", static_cast<std::int64_t>(maxMainBytes), 524'288},
      {"request line, bytes", static_cast<std::int64_t>(maxRequestLineBytes), 4096},
      {"reader error stream, bytes", errorStreamBudget, 4096},
      {"fetch deadline, ms", milliseconds(productionFetchSettings().deadline), 30'000},
      {"reader path, bytes", static_cast<std::int64_t>(maxReaderPathBytes), 4096},
      {"answer line, bytes", static_cast<std::int64_t>(maxReaderLineBytes), 1'048'576},
      {"links of a page", static_cast<std::int64_t>(maxLinks), 64},
      {"link label, characters", static_cast<std::int64_t>(maxLabelCharacters), 180},
      {"request target, bytes", static_cast<std::int64_t>(maxTargetBytes), 2048},
      // The server's own bounds for what no route uses.
      {"dropped body octets", static_cast<std::int64_t>(player.limits.droppedBodyBytes), 256 * 1024},
      {"dropped body with its framing, bytes", static_cast<std::int64_t>(player.limits.droppedReadBytes),
       320 * 1024},
      {"linger after a last answer, ms", milliseconds(player.limits.lingerTime), 500},
      // What local clients can make the player hold, and what a page costs
      // the browser.
      {"answers waiting to be written, bytes", static_cast<std::int64_t>(player.limits.answerBytes), 24 << 20},
      {"room a page request asks for, bytes", static_cast<std::int64_t>(largestPageAnswer), 3 << 20},
      {"connections at once", static_cast<std::int64_t>(player.limits.maxConnections), 1024},
      {"text run without a break opportunity, bytes", static_cast<std::int64_t>(breakRunBytes), 256},
  };
  for (const auto& [what, actual, expected] : rows) EXPECT_EQ(actual, expected) << what;
}

}  // namespace
