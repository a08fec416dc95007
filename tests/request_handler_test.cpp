/*
 * Runs the request handler without a server or network: each test builds a request, passes its
 * view to the handler and checks the recorded response. The callbacks given to the handler count
 * shutdowns and activity and note the fetched paths, so a test can also prove what a request did
 * not set off. A request first has to pass the local-only guard, then it is matched to a route,
 * and only page requests take a slot and fetch. A shutdown runs outside the stop request's own
 * call, so tests that start one wait for it before their state goes away.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "address/reader_path.h"
#include "handler/form_query.h"
#include "handler/request_handler.h"
#include "html/page_template.h"
#include "ssh/pinned_key.h"
#include "tests/support/fetch_gate.h"
#include "tests/support/html_document.h"
#include "tests/support/recorded_response.h"

using namespace player;

namespace {

const std::string localAddress = "127.0.0.1:8080";
const std::string ownOrigin = "http://127.0.0.1:8080";


// The defaults form a request for "/" that passes the guard, so a row names only the fields it
// changes. An empty string stands for a header that was not sent, and a bodyLength without a value
// for a body of undeclared length.
struct request {
  std::string method = "GET";
  std::string target = "/";
  std::string host = localAddress;
  bool repeatedHost = false;
  std::optional<std::uint64_t> bodyLength = 0;
  std::string secFetchSite = {};
  std::string origin = {};

  // Callers use the result within the same full expression, so a temporary request still exists
  // while the handler reads it.
  requestView view() const {
    return {method, target, host, repeatedHost, bodyLength, secFetchSite, origin};
  }
};

// The blank lines and spaces at the start and the wide space near the end are there for the
// trimming test. The line feed between the two words must survive it.
readerPage samplePage() {
  return {"Übersicht", "\n\n  Willkommen\nim tivra\n\u3000\n", {{"Seiten", "/pages"}, {"Suche", "/search"}}};
}

// A handler over stand-ins for the server's values, counting what it calls.
class handlerTest : public ::testing::Test {
 protected:
  handlerTest() {
    serve = handler(
        localAddress,
        [this] {
          // The stop request does not wait for this callback, so the count needs the mutex.
          // Notifying while the lock is held keeps a waiting test from going on, and destroying
          // the condition variable, before notify_all has returned.
          std::lock_guard lock(mutex);
          ++shutdowns;
          changed.notify_all();
        },
        slots, [this] { ++touches; },
        [this](std::string_view path) {
          {
            // The inner block lets go of the mutex before reply runs, so a reply that throws or
            // takes long does not hold it.
            std::lock_guard lock(mutex);
            fetched.emplace_back(path);
          }
          return reply();
        });
  }

  recordedResponse send(const request& r) {
    recordedResponse response;
    serve(response, r.view());
    return response;
  }

  // Returns true as soon as the count is reached and false after ten seconds. The predicate is
  // checked before the first wait, so a shutdown that ran earlier is not missed.
  bool waitForShutdowns(int count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return shutdowns >= count; });
  }

  // The fetch callback looks this up at each call, so a test can assign a new reply without
  // building the handler again.
  std::function<pageResult()> reply = [] { return pageResult(samplePage()); };
  fetchSlots slots;
  std::atomic<int> touches{0};
  std::mutex mutex;
  std::condition_variable changed;
  int shutdowns = 0;
  std::vector<std::string> fetched;
  // Declared last and therefore destroyed first, while the members its callbacks reach through
  // this still exist. The constructor assigns it in its body, after the other members are ready.
  requestHandler serve;
};

// Called for successes, redirects and refusals alike, because these fields belong on every kind of
// answer. The second argument names the case in a failure message.
void expectSecurityFields(const recordedResponse& response, const std::string& what) {
  EXPECT_EQ(response.header("Content-Security-Policy"),
            "default-src 'none'; style-src 'unsafe-inline'; img-src data:; form-action 'self'; "
            "frame-ancestors 'none'; base-uri 'none'")
      << what;
  EXPECT_EQ(response.header("Cache-Control"), "no-store") << what;
  EXPECT_EQ(response.header("X-Content-Type-Options"), "nosniff") << what;
  EXPECT_EQ(response.header("Referrer-Policy"), "same-origin") << what;
}

TEST_F(handlerTest, LocalOnlyGuard) {
  struct guardCase {
    std::string what;
    request r;
    int status;
  };
  const std::string post = "POST";
  const std::vector<guardCase> cases = {
      {"own host", {}, 200},
      {"localhost", {.host = "localhost:8080"}, 403},
      {"no Host (HTTP/1.0)", {.host = ""}, 403},
      {"other port", {.host = "127.0.0.1:8081"}, 403},
      {"host with trailing dot", {.host = "127.0.0.1.:8080"}, 403},
      {"host in other case form", {.host = "127.0.0.1:08080"}, 403},
      {"two Host fields", {.repeatedHost = true}, 403},
      {"absolute form", {.target = "http://127.0.0.1:8080/"}, 403},
      {"absolute form, upper case scheme", {.target = "HTTP://127.0.0.1:8080/pages"}, 403},
      {"authority form", {.target = "localhost:8080"}, 403},
      {"declared body of 5 bytes", {.bodyLength = 5}, 403},
      {"chunked body", {.bodyLength = std::nullopt}, 403},
      {"declared body of 0 bytes", {.bodyLength = 0}, 200},
      {"cross-site", {.secFetchSite = "cross-site"}, 403},
      {"same-site", {.secFetchSite = "same-site"}, 403},
      {"None in capitals", {.secFetchSite = "None"}, 403},
      {"none", {.secFetchSite = "none"}, 200},
      {"same-origin", {.secFetchSite = "same-origin"}, 200},
      {"cross-site stop request",
       {.method = post, .target = "/beenden", .secFetchSite = "cross-site", .origin = ownOrigin},
       403},
  };
  for (const auto& each : cases) {
    const auto response = send(each.r);
    EXPECT_EQ(response.status, each.status) << each.what;
    expectSecurityFields(response, each.what);
    if (each.status == 403) {
      EXPECT_EQ(response.body, "Nur im lokalen Player verfügbar.\n") << each.what;
      EXPECT_EQ(response.header("Content-Type"), "text/plain; charset=utf-8") << each.what;
    }
  }
  // The refused stop request must not have started a shutdown either.
  EXPECT_EQ(shutdowns, 0);
  EXPECT_EQ(touches, 4);  // only the requests that passed reached a fetch
}

TEST_F(handlerTest, FixedRoutes) {
  struct routeCase {
    request r;
    int status;
    std::string body;  // empty: not checked
  };
  const std::string post = "POST";
  // The prefix has 15 characters, so the rows below add 2033 to reach the longest allowed target
  // of 2048 and 2034 to go one over. The over-long search has 10 + 2039 characters and gets 405,
  // not 404, because length is checked before the path.
  const std::string favicon = "/favicon.ico?v=";
  const std::vector<routeCase> cases = {
      {{.method = post, .target = "/beenden"}, 405, "Unzulässig\n"},
      {{.method = post, .target = "/beenden", .origin = "http://localhost:8080"}, 405, "Unzulässig\n"},
      {{.method = post, .target = "/beenden", .origin = "http://127.0.0.1:8080/"}, 405, "Unzulässig\n"},
      {{.method = post, .target = "/beenden?x=1", .origin = ownOrigin}, 405, "Unzulässig\n"},
      {{.method = post, .target = "/", .origin = ownOrigin}, 405, "Unzulässig\n"},
      {{.method = "HEAD"}, 405, "Unzulässig\n"},
      {{.method = "OPTIONS"}, 405, "Unzulässig\n"},
      {{.method = "get"}, 405, "Unzulässig\n"},
      {{.method = "GET", .target = "/beenden"}, 404, "404 page not found\n"},
      {{.target = "/favicon.ico"}, 204, ""},
      {{.target = "/favicon.ico?v=2"}, 204, ""},
      {{.target = "/favicon%2Eico"}, 204, ""},
      {{.target = favicon + std::string(2048 - favicon.size(), 'x')}, 204, ""},
      {{.target = favicon + std::string(2049 - favicon.size(), 'x')}, 405, "Unzulässig\n"},
      {{.target = "/search?q=" + std::string(2049 - 10, 'a')}, 405, "Unzulässig\n"},
      {{.target = "/unbekannt"}, 404, "404 page not found\n"},
      {{.target = "/Pages"}, 404, "404 page not found\n"},
      {{.target = "/pages%2F1"}, 404, "404 page not found\n"},
      {{.target = "/finden/"}, 404, "404 page not found\n"},
      {{.target = "*"}, 404, "404 page not found\n"},
  };
  for (const auto& each : cases) {
    const auto response = send(each.r);
    const std::string what = each.r.method + " " + each.r.target.substr(0, 40);
    EXPECT_EQ(response.status, each.status) << what;
    expectSecurityFields(response, what);
    // A 204 answer has no body, so it must not name a content type either.
    if (each.status == 204) {
      EXPECT_EQ(response.body, "") << what;
      EXPECT_EQ(response.header("Content-Type"), "") << what;
    } else {
      EXPECT_EQ(response.body, each.body) << what;
      EXPECT_EQ(response.header("Content-Type"), "text/plain; charset=utf-8") << what;
    }
  }
  // None of the fixed answers counts as activity or reaches the fetch, not even the 204 for the
  // icon.
  EXPECT_EQ(touches, 0);
  EXPECT_TRUE(fetched.empty());
  EXPECT_EQ(shutdowns, 0);
}

// Only what reaches the page procedure may wait for a fetch: the server
// answers everything else on the thread that serves its connections.
TEST_F(handlerTest, OnlyPageRequestsMayFetch) {
  const std::string post = "POST";
  // The flag is what mayFetch should predict. The loop then sends the same request and compares
  // the prediction with what happened, so the two cannot drift apart for these rows.
  const std::vector<std::pair<request, bool>> cases = {
      {{}, true},
      {{.target = "/?fehler=adresse"}, true},
      {{.target = "/search?q=Hallo%20Welt"}, true},
      {{.target = "/favicon.ico"}, false},
      {{.target = "/finden?q=Hallo"}, false},
      {{.target = "/unbekannt"}, false},
      {{.target = "/?fehler=adresse&x=1"}, false},
      {{.host = "localhost:8080"}, false},
      {{.method = "HEAD"}, false},
      {{.method = post, .target = "/beenden", .origin = ownOrigin}, false},
  };
  for (const auto& [r, mayFetch] : cases) {
    EXPECT_EQ(serve.mayFetch(r.view()), mayFetch) << r.method << " " << r.target;
    // The list of fetched paths grows over the whole loop, so the check takes the difference: one
    // for a page request, zero for the others.
    const std::size_t before = fetched.size();
    (void)send(r);
    EXPECT_EQ(fetched.size() - before, mayFetch ? 1u : 0u) << r.method << " " << r.target;
  }
  // The last row is a valid stop request. Waiting here lets its callback count the shutdown before
  // the fixture is destroyed.
  EXPECT_TRUE(waitForShutdowns(1));
}

TEST_F(handlerTest, StopRequestAnswersAndStartsShutdownWithoutWaiting) {
  // The shutdown blocks until released: the handler must return before.
  std::mutex gate;
  // Held from before the request until after the checks. The shutdown must run on another thread,
  // since this one already owns the gate.
  std::unique_lock closed(gate);
  std::atomic<bool> finished{false};
  const requestHandler stopping = handler(
      localAddress,
      [&] {
        // The gate is let go before finished is set: once the test sees
        // finished, this thread touches none of its state any more.
        { const std::lock_guard wait(gate); }
        finished = true;
      },
      slots, [this] { ++touches; }, [](std::string_view) { return pageResult(samplePage()); });

  recordedResponse response;
  stopping(response, request{.method = "POST", .target = "/beenden", .origin = ownOrigin}.view());
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "Player beendet. Du kannst diesen Tab schließen.\n");
  EXPECT_EQ(response.header("Content-Type"), "text/plain; charset=utf-8");
  expectSecurityFields(response, "stop");
  // Still false although the answer is complete, which proves that the handler returned while the
  // shutdown was blocked. The check has to come before the unlock.
  EXPECT_FALSE(finished);
  closed.unlock();
  // Polls for up to 1000 × 10 ms, or ten seconds. The wait also keeps gate and finished alive
  // until the shutdown thread is done with them.
  for (int i = 0; i < 1000 && !finished; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(finished);
  EXPECT_EQ(touches, 0);
}

TEST_F(handlerTest, StopRequestWithSameOriginFetchSite) {
  send({.method = "POST", .target = "/beenden", .secFetchSite = "same-origin", .origin = ownOrigin});
  EXPECT_TRUE(waitForShutdowns(1));
}

TEST_F(handlerTest, SearchForm) {
  // The address has to be encoded before it can stand inside the q value. The rows append "%2F"
  // and more to it, which decodes to a slash again.
  const std::string prefix = canonicalSearchEncoding(readerAddressPrefix());
  struct searchCase {
    std::string target;
    std::string location;
  };
  // The query is decoded once as a form, where a plus is a space, and the result goes through the
  // same rules as typed input. So "%2Fsearch%3Fq%3DHallo%2520Welt" becomes
  // "/search?q=Hallo%20Welt", already a valid path, and is kept as it is. Exactly one q is allowed
  // and no other name; a repeated q fails even with equal values, and a broken escape in any field
  // spoils the whole query. Empty pieces between ampersands are skipped.
  const std::vector<searchCase> cases = {
      {"/finden?q=Hallo+Welt", "/search?q=Hallo%20Welt"},
      {"/finden?q=Hallo%20Welt", "/search?q=Hallo%20Welt"},
      {"/finden?q=1%2B1", "/search?q=1%2B1"},
      {"/finden?q=%C3%A4", "/search?q=%C3%A4"},
      {"/finden?q=C%23", "/search?q=C%23"},
      {"/finden?q=/pages", "/pages"},
      {"/finden?q=+/pages+", "/pages"},
      {"/finden?q=" + prefix + "%2Fpages%2F2", "/pages/2"},
      {"/finden?q=" + prefix + "%2F", "/"},
      {"/finden?q=%2Fsearch%3Fq%3DHallo%2520Welt", "/search?q=Hallo%20Welt"},
      {"/finden?&q=a&", "/search?q=a"},
      {"/fin%64en?q=a", "/search?q=a"},
      {"/finden", "/?fehler=adresse"},
      {"/finden?", "/?fehler=adresse"},
      {"/finden?q=", "/?fehler=adresse"},
      {"/finden?q", "/?fehler=adresse"},
      {"/finden?q=+++", "/?fehler=adresse"},
      {"/finden?q=a&q=b", "/?fehler=adresse"},
      {"/finden?q=a&q=a", "/?fehler=adresse"},
      {"/finden?q=a&x=1", "/?fehler=adresse"},
      {"/finden?x=1", "/?fehler=adresse"},
      {"/finden?Q=a", "/?fehler=adresse"},
      {"/finden?q=a;b", "/?fehler=adresse"},
      {"/finden?q=a&x=;", "/?fehler=adresse"},
      {"/finden?q=%zz", "/?fehler=adresse"},
      {"/finden?q=a&x=%2", "/?fehler=adresse"},
      {"/finden?q=/unbekannt", "/?fehler=adresse"},
      {"/finden?q=http%3A%2F%2Fexample.org%2F", "/?fehler=adresse"},
      {"/finden?q=SSH%3A%2F%2F127.0.0.1%3A4242%2Fpages", "/?fehler=adresse"},
      {"/finden?q=" + std::string(101, 'a'), "/?fehler=adresse"},
      {"/finden?q=a%09b", "/?fehler=adresse"},
  };
  for (const auto& each : cases) {
    const auto response = send({.target = each.target});
    // Bad input is redirected too, to the overview with its warning, so the status is the same for
    // every row.
    EXPECT_EQ(response.status, 303) << each.target;
    EXPECT_EQ(response.header("Location"), each.location) << each.target;
    EXPECT_EQ(response.header("Content-Type"), "text/html; charset=utf-8") << each.target;
    // The location is put into the expected link unescaped, which works because no row's location
    // contains a character that HTML would escape.
    EXPECT_EQ(response.body, "<a href=\"" + each.location + "\">See Other</a>.\n\n") << each.target;
    expectSecurityFields(response, each.target);
  }
  EXPECT_EQ(touches, 0);
  EXPECT_TRUE(fetched.empty());
}

TEST_F(handlerTest, AddressWarningShowsTheOverview) {
  const auto response = send({.target = "/?fehler=adresse"});
  EXPECT_EQ(response.status, 200);
  // The warning's query stays out of the fetch: the page asked for is the plain overview. The
  // address shown below leaves it out as well.
  ASSERT_EQ(fetched, std::vector<std::string>{"/"});
  const htmlDocument page(response.body);
  EXPECT_EQ(page.text("//p[@class='warning']"), "Gib ein Suchwort oder eine tivra-Adresse dieses Lesers ein.");
  EXPECT_EQ(page.text("//address"), readerAddressPrefix() + "/");
  EXPECT_EQ(*page.select("//input[@name='q']")[0].attribute("value"), "");

  // Only this exact query is known. One more parameter makes it an unknown path, answered without
  // a second fetch.
  const auto extended = send({.target = "/?fehler=adresse&x=1"});
  EXPECT_EQ(extended.status, 404);
  EXPECT_EQ(extended.body, "404 page not found\n");
  EXPECT_EQ(fetched.size(), 1u);
}

TEST_F(handlerTest, SearchPathsAreFetchedAsReceived) {
  const auto response = send({.target = "/search?q=Hallo%20Welt"});
  EXPECT_EQ(response.status, 200);
  // The fetch gets the encoded form unchanged, while the search field shows the decoded words.
  EXPECT_EQ(fetched, std::vector<std::string>{"/search?q=Hallo%20Welt"});
  const htmlDocument page(response.body);
  EXPECT_EQ(*page.select("//input[@name='q']")[0].attribute("value"), "Hallo Welt");
  EXPECT_EQ(page.text("//address"), readerAddressPrefix() + "/search?q=Hallo%20Welt");

  // Spellings that decode to a valid search are still refused, not corrected. Turning free input
  // into the one accepted spelling is left to the form's route.
  for (const char* noncanonical : {"/search?q=Hallo+Welt", "/search?q=%c3%a4", "/search?q=%61", "/search?"}) {
    const auto refused = send({.target = noncanonical});
    EXPECT_EQ(refused.status, 404) << noncanonical;
    EXPECT_EQ(refused.body, "404 page not found\n") << noncanonical;
  }
  // Still the one fetch from the first request, so the refused spellings caused none.
  EXPECT_EQ(fetched.size(), 1u);
  EXPECT_EQ(touches, 1);
}

TEST_F(handlerTest, OutcomeTable) {
  const std::string connection =
      "Prüfe deine Verbindung und die Adresse. Bei einer geänderten Serverkennung bleibt der Zugriff gesperrt.";
  struct outcomeCase {
    std::string what;
    pageResult result;
    int status;
    std::string warning;
    bool active;
  };
  // Wraps a status word and its message as the error of a page result. The row "other error"
  // carries a plain failure instead, and that takes the other path through the handler.
  const auto status = [](readerStatusWord word, const char* message) {
    return pageResult(std::unexpected(readerError(readerStatus{word, message})));
  };
  // For a status word, its message is shown as the warning and the word picks the HTTP status. Any
  // other failure becomes 502 with the fixed connection text, and its own message does not appear.
  // The last column tells whether the page still shows its status line.
  const std::vector<outcomeCase> cases = {
      {"busy", status(readerStatusWord::busy, "Der öffentliche Leser ist ausgelastet. Bitte später erneut versuchen."), 503,
       "Der öffentliche Leser ist ausgelastet. Bitte später erneut versuchen.", true},
      {"denied", status(readerStatusWord::denied, "Diese Seite ist nicht öffentlich zugänglich."), 403,
       "Diese Seite ist nicht öffentlich zugänglich.", true},
      {"missing", status(readerStatusWord::missing, "Diese Seite wurde nicht gefunden oder ist nicht öffentlich."), 404,
       "Diese Seite wurde nicht gefunden oder ist nicht öffentlich.", true},
      {"error", status(readerStatusWord::error, "Die Seite konnte nicht geladen werden."), 502,
       "Die Seite konnte nicht geladen werden.", true},
      {"other error",
       pageResult(std::unexpected(readerError(failure{"Die feste Serverkennung ist ungültig."}))), 502,
       connection, false},
  };
  for (const auto& each : cases) {
    // The reply refers to the current row, so the request has to be sent within the same pass of
    // the loop.
    reply = [&] { return each.result; };
    const auto response = send({.target = "/pages/3"});
    EXPECT_EQ(response.status, each.status) << each.what;
    EXPECT_EQ(response.header("Content-Type"), "text/html; charset=utf-8") << each.what;
    expectSecurityFields(response, each.what);
    const htmlDocument page(response.body);
    EXPECT_EQ(page.text("//h1"), "Seite nicht verfügbar") << each.what;
    EXPECT_EQ(page.text("//head/title"), "Seite nicht verfügbar · K-ARO_TIVRA") << each.what;
    EXPECT_EQ(page.text("//p[@class='warning']"), each.warning) << each.what;
    EXPECT_EQ(page.count("//p[@class='status']"), each.active ? 1u : 0u) << each.what;
    // An error page has no text block but keeps the navigation, the requested address and the
    // key's fingerprint.
    EXPECT_EQ(page.count("//div[@class='text']"), 0u) << each.what;
    EXPECT_EQ(page.text("//aside/h2"), "Navigation") << each.what;
    EXPECT_EQ(page.text("//address"), readerAddressPrefix() + "/pages/3") << each.what;
    EXPECT_EQ(page.text("//details/code"), fingerprint()) << each.what;
  }
  // Failed fetches count as activity too, once for each row.
  EXPECT_EQ(touches, static_cast<int>(cases.size()));
}

TEST_F(handlerTest, PageIsShownWithTrimmedText) {
  const auto response = send({.target = "/"});
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.header("Content-Type"), "text/html; charset=utf-8");
  const htmlDocument page(response.body);
  EXPECT_EQ(page.text("//h1"), "Übersicht");
  EXPECT_EQ(page.text("//div[@class='text']"), "Willkommen\nim tivra");
  EXPECT_EQ(page.count("//p[@class='status']"), 1u);
  EXPECT_EQ(page.count("//p[@class='warning']"), 0u);
  // Two entries, one for each link in the sample page.
  EXPECT_EQ(page.count("//aside/a[@class='item']"), 2u);
  EXPECT_EQ(page.text("//details/code"), fingerprint());
  EXPECT_EQ(page.evaluate("string(//header//small)"), "Parvolen v27.2.372");
  EXPECT_EQ(touches, 1);
  // The slot is free again once the answer is written.
  EXPECT_EQ(slots.taken(), 0);
}

TEST_F(handlerTest, SlotIsReleasedOnEveryWayOut) {
  // The exception passes through the handler to the caller, so the slot must be given back while
  // the stack unwinds.
  reply = []() -> pageResult { throw std::runtime_error("fault in the fetch"); };
  EXPECT_THROW(send({.target = "/pages"}), std::runtime_error);
  EXPECT_EQ(slots.taken(), 0);

  reply = [] { return pageResult(std::unexpected(readerError(readerStatus{readerStatusWord::missing, "weg"}))); };
  recordedResponse gone;
  // Here the fetch returns normally and writing the answer fails. The status is still recorded,
  // and the slot must come back on this way out as well.
  gone.failWrites = true;
  serve(gone, request{.target = "/pages"}.view());
  EXPECT_EQ(gone.status, 404);
  EXPECT_EQ(slots.taken(), 0);
  // Both requests got as far as the fetch, so both count, whatever became of them.
  EXPECT_EQ(touches, 2);
}

// A page asks for room for the largest page before its fetch; without it the
// request is turned away like a third fetch, and nothing counts as activity.
// Other answers are small and ask for nothing.
TEST_F(handlerTest, APageWithoutRoomAmongTheWaitingAnswersIsRefusedBeforeItsFetch) {
  recordedResponse full;
  // The recorded response now refuses to set room aside. The handler must find this out before the
  // fetch, and it must not keep a slot.
  full.roomForAnswers = false;
  serve(full, request{.target = "/pages"}.view());
  EXPECT_EQ(full.status, 429);
  EXPECT_EQ(full.body, "Zwei Abrufe laufen. Versuche es gleich noch einmal.\n");
  EXPECT_EQ(full.header("Content-Type"), "text/plain; charset=utf-8");
  expectSecurityFields(full, "429 without room");
  EXPECT_TRUE(fetched.empty());
  EXPECT_EQ(touches, 0);
  EXPECT_EQ(slots.taken(), 0);

  const auto page = send({.target = "/pages"});
  EXPECT_EQ(page.status, 200);
  // The reservation is made before the size is known, so it is for the largest page, and the page
  // actually written has to fit into it.
  EXPECT_EQ(page.reserved, largestPageAnswer);
  EXPECT_LE(page.body.size(), largestPageAnswer);
  for (const std::string target : {"/favicon.ico", "/finden?q=x", "/nicht%zz"}) {
    EXPECT_EQ(send({.target = target}).reserved, 0u) << target;
  }
}

// Uses its own handler instead of the fixture, because the first two fetches have to stay open
// while a third request arrives.
TEST(fetchSlotsTest, TwoFetchesInFlightAndAThirdRefused) {
  fetchSlots slots;
  std::atomic<int> touches{0};
  // The first two fetches wait at the gate until it opens; later ones return at once.
  fetchGate gate([](std::string_view) { return pageResult(samplePage()); });
  std::atomic<int> calls{0};
  const requestHandler serve = handler(
      localAddress, [] {}, slots, [&] { ++touches; },
      [&](std::string_view path) { return calls++ < 2 ? gate.fetch(path) : pageResult(samplePage()); });
  const auto page = [&] {
    recordedResponse response;
    serve(response, request{.target = "/pages"}.view());
    return response;
  };

  // Sized in advance so that each thread writes only its own element, and read only after both
  // joins. No lock is needed.
  std::vector<int> statuses(2);
  std::thread first([&] { statuses[0] = page().status; });
  std::thread second([&] { statuses[1] = page().status; });
  // Both fetches must have arrived before the third request is sent; otherwise that one could take
  // a free slot and succeed.
  ASSERT_TRUE(gate.waitForArrived(2, std::chrono::seconds(10)));
  const auto refused = page();
  EXPECT_EQ(refused.status, 429);
  EXPECT_EQ(refused.body, "Zwei Abrufe laufen. Versuche es gleich noch einmal.\n");
  EXPECT_EQ(refused.header("Content-Type"), "text/plain; charset=utf-8");
  expectSecurityFields(refused, "429");
  // Two, not three: the refused request does not count as activity.
  EXPECT_EQ(touches, 2);
  EXPECT_EQ(slots.taken(), 2);

  // Has to come before the joins, because both threads are waiting at the gate.
  gate.open();
  first.join();
  second.join();
  EXPECT_EQ(statuses, (std::vector<int>{200, 200}));
  EXPECT_EQ(slots.taken(), 0);
  // A released slot can be taken again, so the refusal does not last.
  EXPECT_EQ(page().status, 200);
  EXPECT_EQ(touches, 3);
}


}  // namespace
