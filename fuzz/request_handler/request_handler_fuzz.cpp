// Whatever reaches the player's local port ends up here once the HTTP server
// has parsed it. The handler must answer every request with one of the
// statuses of its route table, carry the security fields on every answer,
// fetch only reader paths, ask room for the largest page before a fetch and
// fetch nothing without it, give back every fetch slot on every way out and
// write no markup of its own into the page. The fetch is a stand-in whose
// outcome the input chooses, so that every branch of the outcome table is
// reached without a network.
#include <atomic>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "address/plain_text.h"
#include "address/reader_path.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_targets.h"
#include "fuzz/html_checks.h"
#include "handler/request_handler.h"
#include "html/page_template.h"
#include "tests/support/recorded_response.h"

namespace player {

namespace {

const std::string localAddress = "127.0.0.1:49731";
// Built from localAddress at start-up, so it must stay below it: within one source file such
// objects are initialised in order.
const std::string ownOrigin = "http://" + localAddress;
// checkAnswer expects a fetch of "/" for this target, and takes it as a redirect's Location beside
// the valid paths.
constexpr std::string_view addressWarningTarget = "/?fehler=adresse";

const std::set<int> routeStatuses{200, 204, 303, 403, 404, 405, 429, 502, 503};

const std::map<std::string, std::string> securityFields{
    {"Content-Security-Policy",
     "default-src 'none'; style-src 'unsafe-inline'; img-src data:; form-action 'self'; "
     "frame-ancestors 'none'; base-uri 'none'"},
    {"Cache-Control", "no-store"},
    {"X-Content-Type-Options", "nosniff"},
    {"Referrer-Policy", "same-origin"},
};

// Whole bodies of the answers given without a fetch, final line feed included. 502 and 503 have no
// entry, so checkAnswer refuses them unless a fetch took place.
const std::map<int, std::string> plainAnswers{
    {200, "Player beendet. Du kannst diesen Tab schließen.\n"},
    {403, "Nur im lokalen Player verfügbar.\n"},
    {404, "404 page not found\n"},
    {405, "Unzulässig\n"},
    {429, "Zwei Abrufe laufen. Versuche es gleich noch einmal.\n"},
};

constexpr std::string_view plainText = "text/plain; charset=utf-8";
constexpr std::string_view htmlText = "text/html; charset=utf-8";

// Counts the stop requests' shutdowns, which run on threads of their own.
std::atomic<long> shutdowns{0};


enum class fetchOutcome { page, status, failed, thrown };

struct fetchStandIn {
  fetchOutcome outcome = fetchOutcome::page;
  readerPage page;
  readerStatus status;
  std::vector<std::string> paths;  // what the handler asked for
};

struct fuzzedRequest {
  std::string method;
  std::string target;
  std::string host;
  bool repeatedHost = false;
  std::optional<std::uint64_t> bodyLength;
  std::string secFetchSite;
  std::string origin;
  int slotsTaken = 0;
  bool clientGone = false;
  bool noRoomForAnswers = false;  // the server's budget for waiting answers is spent

  requestView view() const { return {method, target, host, repeatedHost, bodyLength, secFetchSite, origin}; }
};

// The reads share one input, so moving, adding or dropping one shifts the meaning of those after
// it. noRoomForAnswers is left to fuzzRequestHandler.
fuzzedRequest readRequest(fuzzFields& fields) {
  fuzzedRequest request;
  static const std::string methods[] = {"GET", "POST"};
  const std::size_t method = fields.choice(3);
  // 0 gives GET and 1 gives POST; 2 takes a free text, and only then is a text read for the
  // method.
  request.method = method < 2 ? methods[method] : std::string(fields.text());
  request.target = fields.text();
  request.host = fields.flag() ? std::string(fields.text()) : localAddress;
  request.repeatedHost = fields.choice(8) == 7;
  switch (fields.choice(3)) {
    case 0:
      request.bodyLength = 0;
      break;
    case 1:
      request.bodyLength = std::nullopt;
      break;
    default:
      request.bodyLength = fields.text().size();
  }
  request.secFetchSite = fields.text();
  request.origin = fields.flag() ? std::string(fields.text()) : ownOrigin;
  // 0, 1 or 2 slots, up to fetchSlots::capacity, so the handler meets both free, one free and none
  // free.
  request.slotsTaken = static_cast<int>(fields.choice(3));
  request.clientGone = fields.choice(8) == 7;
  return request;
}

void readFetch(fuzzFields& fields, fetchStandIn& fetch) {
  fetch.outcome = static_cast<fetchOutcome>(fields.choice(4));
  fetch.page.Title = fields.text();
  fetch.page.Text = fields.text();
  const std::size_t links = fields.choice(8);
  for (std::size_t i = 0; i < links; ++i) {
    readerLink link;
    link.Label = fields.text();
    link.Path = fields.text();
    fetch.page.Links.push_back(std::move(link));
  }
  fetch.status.status = static_cast<readerStatusWord>(fields.choice(4));
  fetch.status.message = fields.text();
}

// A reported status keeps its kind: busy is 503, denied 403, missing 404. Any other word, a failed
// fetch and a thrown one that still got an answer come out as 502.
int expectedStatus(const fetchStandIn& fetch) {
  switch (fetch.outcome) {
    case fetchOutcome::page:
      return 200;
    case fetchOutcome::status:
      if (fetch.status.status == readerStatusWord::busy) return 503;
      if (fetch.status.status == readerStatusWord::denied) return 403;
      if (fetch.status.status == readerStatusWord::missing) return 404;
      return 502;
    default:
      return 502;
  }
}

// The page rendered with neutral values under the same conditions as the
// handler's record: the same skeleton is what the handler must have sent.
std::string neutralSkeleton(const fuzzedRequest& request, const fetchStandIn& fetch) {
  // The "x" values hold no markup and only decide which parts of the template appear. A fetched
  // title of "<b>" must therefore leave the handler's skeleton equal to this one; if it got
  // through unescaped, the skeletons would differ.
  screenData neutral;
  neutral.page.Title = "x";
  neutral.Address = "x";
  neutral.Pin = "x";
  neutral.Version = "x";
  switch (fetch.outcome) {
    case fetchOutcome::page:
      neutral.Active = true;
      neutral.Warning = request.target == addressWarningTarget ? "x" : "";
      // Text of nothing but white space must render like no text, so the condition looks at the
      // trimmed text.
      neutral.page.Text = trimWhiteSpace(fetch.page.Text).empty() ? "" : "x";
      // Only the number of links is carried over, since their labels and paths must not affect the
      // skeleton.
      neutral.page.Links.assign(fetch.page.Links.size(), readerLink{"x", "/"});
      break;
    case fetchOutcome::status:
      neutral.Active = true;
      neutral.Warning = fetch.status.message.empty() ? "" : "x";
      break;
    default:
      neutral.Warning = "x";
  }
  std::string page;
  (void)pageTemplate().render(neutral, [&](std::string_view bytes) {
    page += bytes;
    return true;
  });
  return markupSkeleton(page);
}

// Works in three stages: what holds for every answer, then what holds after a fetch, then, for an
// answer without one, what its status demands.
outcome checkAnswer(const fuzzedRequest& request, const fetchStandIn& fetch, const recordedResponse& response) {
  if (response.status == 0) return fail("the request got no answer");
  if (!routeStatuses.contains(response.status)) return fail("status outside the route table: " + std::to_string(response.status));
  for (const auto& [name, value] : securityFields) {
    const std::string* sent = response.findHeader(name);
    if (sent == nullptr || *sent != value) return fail("answer without the security field " + name);
  }
  const std::string* type = response.findHeader("Content-Type");

  if (fetch.paths.size() > 1) return fail("one request fetched twice");
  // This branch returns on its own, so a 404 after a fetch must be an HTML page, while a 404
  // without one must be the plain text from plainAnswers.
  if (!fetch.paths.empty()) {
    const std::string& path = fetch.paths.front();
    if (!validPath(path)) return fail("fetched a text that is no reader path: " + path);
    const std::string asked = request.target == addressWarningTarget ? "/" : request.target;
    if (path != asked) return fail("fetched another path than the request target");
    if (request.noRoomForAnswers) return fail("fetched without room for the answer");
    if (response.reserved < largestPageAnswer) return fail("fetched with less room than the largest page takes");
    if (response.status != expectedStatus(fetch)) return fail("status does not mirror the fetch outcome");
    if (type == nullptr || *type != htmlText) return fail("page answer without the HTML type");
    // With the client gone the writes fail, so the body may be cut short and is not compared.
    if (!request.clientGone && markupSkeleton(response.body) != neutralSkeleton(request, fetch)) {
      return fail("the page holds markup that the template did not write");
    }
    return {};
  }

  switch (response.status) {
    case 204:
      if (type != nullptr || !response.body.empty()) return fail("204 with a type or a body");
      return {};
    case 303: {
      const std::string* location = response.findHeader("Location");
      if (location == nullptr || (!validPath(*location) && *location != addressWarningTarget)) {
        return fail("redirect to a text that is no reader path");
      }
      if (type == nullptr || *type != htmlText) return fail("redirect without the HTML type");
      // The body must start with a bracket, so text before the markup is refused. An empty body is
      // refused too, since find_first_of then gives npos, not 0.
      if (!request.clientGone && (response.body.find_first_of("<>") != 0 || markupSkeleton(response.body) != "<\"\"><>")) {
        return fail("redirect body with markup of its own");
      }
      return {};
    }
    case 429:
      // 429 is right when both slots are taken or the answer has no room. With one slot of two
      // taken and room left it fails here; otherwise its type and body are checked below.
      if (request.slotsTaken < fetchSlots::capacity && !request.noRoomForAnswers) {
        return fail("429 with a free slot and room for the answer");
      }
      break;
    default:
      break;
  }
  const auto plain = plainAnswers.find(response.status);
  if (plain == plainAnswers.end()) return fail("status without a fetch: " + std::to_string(response.status));
  if (type == nullptr || *type != plainText) return fail("plain answer without the plain type");
  if (!request.clientGone && response.body != plain->second) return fail("plain answer with another text");
  return {};
}

}  // namespace

outcome fuzzRequestHandler(std::string_view input) {
  if (auto prepared = preparePageTemplate(); !prepared) return prepared;
  fuzzFields fields(input);
  fuzzedRequest request = readRequest(fields);
  fetchStandIn fetch;
  readFetch(fields, fetch);
  // Read last, so that the seeds written before it keep their meaning.
  request.noRoomForAnswers = fields.choice(8) == 7;

  fetchSlots slots;
  // The slots are new and at most two are asked for, so each tryTake succeeds and its result can
  // be passed over.
  for (int i = 0; i < request.slotsTaken; ++i) slots.tryTake();
  int touches = 0;
  const requestHandler serve = handler(
      localAddress, [] { ++shutdowns; }, slots, [&] { ++touches; },
      [&](std::string_view path) -> pageResult {
        // Noted before the outcome is chosen, so that a fetch that throws is counted too.
        fetch.paths.emplace_back(path);
        switch (fetch.outcome) {
          case fetchOutcome::page:
            return fetch.page;
          case fetchOutcome::status:
            return std::unexpected(readerError(fetch.status));
          case fetchOutcome::failed:
            return std::unexpected(readerError(failure{"Verbindung fehlgeschlagen"}));
          case fetchOutcome::thrown:
            break;
        }
        throw std::runtime_error("fetch fault");
      });

  recordedResponse response;
  response.failWrites = request.clientGone;
  response.roomForAnswers = !request.noRoomForAnswers;
  bool thrown = false;
  try {
    serve(response, request.view());
  } catch (const std::runtime_error&) {
    thrown = true;
  }

  // Checked before looking at thrown, so that it covers the way out by exception as well. With one
  // slot taken beforehand, one must be taken now: 2 means a slot was kept, 0 that one too many was
  // released.
  if (slots.taken() != request.slotsTaken) return fail("a fetch slot was not given back");
  if (touches != static_cast<int>(fetch.paths.size())) return fail("activity not recorded once per fetch");
  if (thrown) {
    if (fetch.outcome != fetchOutcome::thrown || fetch.paths.size() != 1) return fail("a fault from elsewhere");
    return {};
  }
  return checkAnswer(request, fetch, response);
}

}  // namespace player
