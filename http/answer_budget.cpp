#include "http/answer_budget.h"

#include <utility>

namespace player {

std::optional<answerBudget::hold> answerBudget::tryHold(std::size_t bytes) {
  std::size_t current = held_.load();
  do {
    if (bytes > limit_ || current > limit_ - bytes) return std::nullopt;
  } while (!held_.compare_exchange_weak(current, current + bytes));
  return hold(*this, bytes);
}

answerBudget::hold answerBudget::holdAnyway(std::size_t bytes) {
  held_ += bytes;
  return hold(*this, bytes);
}

answerBudget::hold& answerBudget::hold::operator=(hold&& other) noexcept {
  if (this != &other) {
    release();
    budget_ = std::exchange(other.budget_, nullptr);
    bytes_ = other.bytes_;
  }
  return *this;
}

void answerBudget::hold::resize(std::size_t bytes) {
  if (budget_ == nullptr) return;
  if (bytes > bytes_) {
    budget_->held_ += bytes - bytes_;
  } else {
    budget_->held_ -= bytes_ - bytes;
  }
  bytes_ = bytes;
}

void answerBudget::hold::release() {
  if (budget_ == nullptr) return;
  budget_->held_ -= bytes_;
  budget_ = nullptr;
}

}  // namespace player
