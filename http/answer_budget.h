#pragma once
// The one budget for the answers that the server holds until their clients
// have read them, shared by every connection and the handler threads. A page
// asks for room before its fetch, for as much as the largest page can take,
// and keeps only what it used once rendered; every other answer is small and
// counts as it is, room or not, so that the figure stays true.
//
//   auto room = budget.tryHold(largest);     // nothing: answer 429
//   room->resize(page.size());               // the page is rendered
//   // ... written: room goes, and its bytes with it
#include <atomic>
#include <cstddef>
#include <optional>

namespace player {

class answerBudget {
 public:
  explicit answerBudget(std::size_t bytes) : limit_(bytes) {}
  answerBudget(const answerBudget&) = delete;
  answerBudget& operator=(const answerBudget&) = delete;

  // Bytes counted against the budget for as long as it lives.
  class hold {
   public:
    hold(hold&& other) noexcept : budget_(other.budget_), bytes_(other.bytes_) { other.budget_ = nullptr; }
    hold& operator=(hold&& other) noexcept;
    hold(const hold&) = delete;
    hold& operator=(const hold&) = delete;
    ~hold() { release(); }

    // What the answer takes now; more than before is counted room or not.
    void resize(std::size_t bytes);
    std::size_t bytes() const { return bytes_; }

   private:
    friend class answerBudget;
    hold(answerBudget& budget, std::size_t bytes) : budget_(&budget), bytes_(bytes) {}
    void release();

    answerBudget* budget_;
    std::size_t bytes_;
  };

  // Room for up to bytes, when what is held leaves it.
  std::optional<hold> tryHold(std::size_t bytes);
  // Bytes that are there already: counted whether or not there is room.
  hold holdAnyway(std::size_t bytes);

  std::size_t held() const { return held_.load(); }
  std::size_t limit() const { return limit_; }

 private:
  const std::size_t limit_;
  std::atomic<std::size_t> held_{0};
};

}  // namespace player
