#pragma once
// The two places for page fetches that all request tasks share. Taking one
// never waits: a request that finds both taken is refused at once.
#include <atomic>
#include <optional>
#include <semaphore>

namespace player {

class fetchSlots {
 public:
  static constexpr int capacity = 2;

  // Takes a slot when one is free; false when both are taken.
  bool tryTake();
  // Gives one slot back. Slots are interchangeable: a release frees any one.
  void release();
  int taken() const { return taken_.load(); }

 private:
  std::counting_semaphore<capacity> free_{capacity};
  // What the semaphore does not tell: how many are taken, so that a release
  // too many gives nothing back (the semaphore must never pass its capacity).
  std::atomic<int> taken_{0};
};

// One taken slot, given back when the lease ends, on every way out.
class fetchSlotLease {
 public:
  // A lease when a slot was free, nothing when both are taken.
  static std::optional<fetchSlotLease> take(fetchSlots& slots) {
    if (!slots.tryTake()) return std::nullopt;
    return fetchSlotLease(slots);
  }
  fetchSlotLease(fetchSlotLease&& other) noexcept : slots_(other.slots_) { other.slots_ = nullptr; }
  fetchSlotLease(const fetchSlotLease&) = delete;
  fetchSlotLease& operator=(const fetchSlotLease&) = delete;
  fetchSlotLease& operator=(fetchSlotLease&&) = delete;
  ~fetchSlotLease() {
    if (slots_ != nullptr) slots_->release();
  }

 private:
  explicit fetchSlotLease(fetchSlots& slots) : slots_(&slots) {}
  fetchSlots* slots_;
};

}  // namespace player
