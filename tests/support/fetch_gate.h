#pragma once
// A page fetch that waits at a gate until the test opens it, then goes on to
// the fetch behind it; it counts the fetches that have arrived, so that a
// test knows when the fetch slots are held.
//
//   fetchGate gate;  // behind it: quickPage
//   parts.fetchPage = [&](std::string_view path) { return gate.fetch(path); };
//   ...
//   ASSERT_TRUE(gate.waitForArrived(2));
//   gate.open();
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string_view>

#include "handler/request_handler.h"
#include "tests/support/quick_page.h"

namespace player {

class fetchGate {
 public:
  explicit fetchGate(pageFetcher next = quickPage);
  fetchGate(const fetchGate&) = delete;
  fetchGate& operator=(const fetchGate&) = delete;

  // Waits for the gate to open, then fetches.
  pageResult fetch(std::string_view path);
  // Whether count fetches have arrived (open gate or not) within the
  // timeout, which by default is generous for a loaded machine.
  bool waitForArrived(int count, std::chrono::milliseconds timeout = std::chrono::seconds(20));
  int arrived();
  void open();

 private:
  pageFetcher next_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int arrived_ = 0;
  bool open_ = false;
};

}  // namespace player
