#include "handler/request_handler.h"

#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "address/plain_text.h"
#include "address/reader_path.h"
#include "ground/build_constants.h"
#include "ground/percent_coding.h"
#include "handler/form_query.h"
#include "html/html_escaping.h"
#include "html/page_template.h"
#include "html/screen_data.h"
#include "ssh/pinned_key.h"

namespace player {

namespace {

constexpr std::string_view localOnly = "Nur im lokalen Player verfügbar.";
constexpr std::string_view stopped = "Player beendet. Du kannst diesen Tab schließen.";
constexpr std::string_view notAllowed = "Unzulässig";
constexpr std::string_view slotsTaken = "Zwei Abrufe laufen. Versuche es gleich noch einmal.";
constexpr std::string_view pageNotFound = "404 page not found";

constexpr std::string_view addressWarningTarget = "/?fehler=adresse";
constexpr std::string_view addressWarning = "Gib ein Suchwort oder eine tivra-Adresse dieses Lesers ein.";
constexpr std::string_view unavailableTitle = "Seite nicht verfügbar";
constexpr std::string_view connectionWarning =
    "Prüfe deine Verbindung und die Adresse. Bei einer geänderten Serverkennung bleibt der Zugriff gesperrt.";

constexpr std::string_view plainText = "text/plain; charset=utf-8";
constexpr std::string_view htmlText = "text/html; charset=utf-8";

void setSecurityFields(responseWriter& response) {
  response.setHeader("Content-Security-Policy",
                     "default-src 'none'; style-src 'unsafe-inline'; img-src data:; form-action 'self'; "
                     "frame-ancestors 'none'; base-uri 'none'");
  response.setHeader("Cache-Control", "no-store");
  response.setHeader("X-Content-Type-Options", "nosniff");
  response.setHeader("Referrer-Policy", "same-origin");
}

// The platform's plain error answer: the text and one line feed.
void errorAnswer(responseWriter& response, int status, std::string_view text) {
  response.setHeader("Content-Type", plainText);
  response.setHeader("X-Content-Type-Options", "nosniff");
  response.writeStatus(status);
  response.write(std::string(text) + "\n");
}

// The platform's redirect answer for a GET without a content type set yet.
void redirectAnswer(responseWriter& response, std::string_view target) {
  const std::string location = nonAsciiEscaped(target);
  response.setHeader("Location", location);
  response.setHeader("Content-Type", htmlText);
  response.writeStatus(303);
  std::string body = "<a href=\"";
  appendRedirectEscaped(body, location);
  body += "\">See Other</a>.\n\n";
  response.write(body);
}

std::string_view rawQuery(std::string_view target) {
  const auto question = target.find('?');
  return question == std::string_view::npos ? std::string_view{} : target.substr(question + 1);
}

bool passesLocalGuard(const requestView& request, std::string_view localAddress) {
  if (request.repeatedHost || request.host != localAddress) return false;
  if (absoluteForm(request.target)) return false;
  if (request.bodyLength != 0) return false;  // nothing (undeclared) counts as not 0
  const std::string_view site = request.secFetchSite;
  return site.empty() || site == "none" || site == "same-origin";
}

// The search form sends its box as the single field q; anything else leads
// back to the overview with the address warning.
std::string searchFormTarget(std::string_view query) {
  const formQuery form = parseFormQuery(query);
  if (form.malformed || form.distinctNames() != 1 || form.count("q") != 1) {
    return std::string(addressWarningTarget);
  }
  auto path = target(*form.first("q"));
  return path ? std::move(*path) : std::string(addressWarningTarget);
}

// The page's status code mirrors the reader's word.
int httpStatusOf(readerStatusWord word) {
  switch (word) {
    case readerStatusWord::missing: return 404;
    case readerStatusWord::denied: return 403;
    case readerStatusWord::busy: return 503;
    case readerStatusWord::error: return 502;
  }
  return 502;
}

int failureStatus(const readerError& error, screenData& data) {
  data.page.Title = std::string(unavailableTitle);
  const auto* status = std::get_if<readerStatus>(&error);
  if (status == nullptr) {
    data.Warning = std::string(connectionWarning);
    data.Active = false;
    return 502;
  }
  data.Warning = status->message;
  data.Active = true;
  return httpStatusOf(status->status);
}

struct handlerValues {
  std::string localAddress;
  std::string stopOrigin;
  std::function<void()> shutdownServer;
  fetchSlots& slots;
  std::function<void()> touchActivity;
  pageFetcher fetchPage;
};

void startShutdown(const std::function<void()>& shutdownServer) {
  try {
    std::thread(shutdownServer).detach();
  } catch (const std::system_error&) {
    // No thread to be had: stop from here rather than not at all.
    shutdownServer();
  }
}

// The reader path of a page request: the target as received, except for the
// overview with the address warning.
std::string_view readerPathOf(const requestView& request) {
  return request.target == addressWarningTarget ? std::string_view("/") : request.target;
}

// What a request asks for, decided in the order of the checks.
enum class route { notLocal, stop, notAllowed, icon, searchForm, notFound, page };

route routeOf(const handlerValues& values, const requestView& request) {
  if (!passesLocalGuard(request, values.localAddress)) return route::notLocal;
  if (request.method == "POST" && request.target == "/beenden" && request.origin == values.stopOrigin) {
    return route::stop;
  }
  if (request.method != "GET" || request.target.size() > maxTargetBytes) return route::notAllowed;
  const auto path = decodedPath(request.target);
  if (path == "/favicon.ico") return route::icon;
  if (path == "/finden") return route::searchForm;
  return validPath(readerPathOf(request)) ? route::page : route::notFound;
}

void pageRequest(const handlerValues& values, responseWriter& response, const requestView& request) {
  screenData data;
  data.Pin = fingerprint();
  data.Version = std::string(playerVersion);
  const std::string_view path = readerPathOf(request);
  if (request.target == addressWarningTarget) data.Warning = std::string(addressWarning);

  // Without a slot, or without room for the largest page among the answers
  // the server holds, the request is turned away before any fetch.
  const auto slot = fetchSlotLease::take(values.slots);
  if (!slot || !response.reserve(largestPageAnswer)) {
    errorAnswer(response, 429, slotsTaken);
    return;
  }
  values.touchActivity();

  data.Address = readerAddressPrefix() + std::string(path);
  data.Query = parseFormQuery(rawQuery(request.target)).first("q").value_or("");

  pageResult fetched = values.fetchPage(path);

  response.setHeader("Content-Type", htmlText);
  if (fetched) {
    data.page.Title = std::move(fetched->Title);
    data.page.Text = std::string(trimWhiteSpace(fetched->Text));
    data.page.Links = std::move(fetched->Links);
    data.Active = true;
  } else {
    response.writeStatus(failureStatus(fetched.error(), data));
  }
  // The status already sent stands; a page cut short by a gone client is
  // nobody's concern.
  (void)pageTemplate().render(data, [&](std::string_view bytes) { return response.write(bytes); });
}

void handleRequest(const handlerValues& values, responseWriter& response, const requestView& request) {
  setSecurityFields(response);
  switch (routeOf(values, request)) {
    case route::notLocal:
      return errorAnswer(response, 403, localOnly);
    case route::stop:
      response.setHeader("Content-Type", plainText);
      response.write(std::string(stopped) + "\n");
      return startShutdown(values.shutdownServer);
    case route::notAllowed:
      return errorAnswer(response, 405, notAllowed);
    case route::icon:
      return response.writeStatus(204);
    case route::searchForm:
      return redirectAnswer(response, searchFormTarget(rawQuery(request.target)));
    case route::notFound:
      return errorAnswer(response, 404, pageNotFound);
    case route::page:
      return pageRequest(values, response, request);
  }
}

}  // namespace

std::optional<std::string> decodedPath(std::string_view target) {
  // Unlike a query, a path keeps "+" as it is; only escapes are decoded.
  return pathComponentDecode(target.substr(0, target.find('?')));
}

bool absoluteForm(std::string_view target) {
  // A scheme is a letter and then letters, digits, "+", "-" or ".", up to ":".
  for (std::size_t i = 0; i < target.size(); ++i) {
    const char c = target[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      if (i == 0) return false;
      continue;
    }
    return c == ':' && i > 0;
  }
  return false;
}

requestHandler handler(std::string localAddress, std::function<void()> shutdownServer, fetchSlots& slots,
                       std::function<void()> touchActivity, pageFetcher fetchPage) {
  auto values = std::make_shared<const handlerValues>(handlerValues{
      localAddress, "http://" + localAddress, std::move(shutdownServer), slots, std::move(touchActivity),
      std::move(fetchPage)});
  return requestHandler(
      [values](responseWriter& response, const requestView& request) { handleRequest(*values, response, request); },
      [values](const requestView& request) { return routeOf(*values, request) == route::page; });
}

}  // namespace player
