#pragma once
// The one HTTP handler of the browser mode: security header fields, the
// local-only guard, the stop request, the icon, the search form and page
// requests through the two fetch slots.
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "answer/reader_status.h"
#include "handler/fetch_slots.h"
#include "handler/request_view.h"

namespace player {

using pageFetcher = std::function<pageResult(std::string_view path)>;

// The one handler of every request. answer is called once per request;
// several calls may run at once. A fault thrown by the fetch passes through
// after the slot has been given back. mayFetch tells, before the answer,
// whether answering may wait for a page fetch (up to the fetch's 30 s), so
// that the server runs only those away from the thread that serves its
// connections; all other answers are done at once. A handler made from a
// bare function is taken to fetch for every request.
struct requestHandler {
  using answerFunction = std::function<void(responseWriter& response, const requestView& request)>;

  requestHandler() = default;
  template <class answerCallable>
    requires std::is_invocable_v<answerCallable&, responseWriter&, const requestView&>
  requestHandler(answerCallable answering) : answer(std::move(answering)) {}
  requestHandler(answerFunction answering, std::function<bool(const requestView&)> fetching)
      : answer(std::move(answering)), mayFetch(std::move(fetching)) {}

  void operator()(responseWriter& response, const requestView& request) const { answer(response, request); }

  answerFunction answer;
  std::function<bool(const requestView& request)> mayFetch = [](const requestView&) { return true; };
};

// The longest request target a GET may have; longer ones get 405.
inline constexpr std::size_t maxTargetBytes = 2048;

// localAddress is "127.0.0.1:" and the listener's port. shutdownServer is
// started on a thread of its own by the stop request and must be safe to call
// more than once. slots must outlive the handler. touchActivity runs once per
// page fetch that got a slot.
requestHandler handler(std::string localAddress, std::function<void()> shutdownServer, fetchSlots& slots,
                       std::function<void()> touchActivity, pageFetcher fetchPage);

// The path of a request target with percent escapes decoded ("+" stays); the
// query is not part of it. Nothing for an escape that is malformed.
std::optional<std::string> decodedPath(std::string_view target);

// Whether a request target is in absolute form, that is begins with a scheme.
bool absoluteForm(std::string_view target);

}  // namespace player
