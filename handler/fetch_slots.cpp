/*
 * Keeps a semaphore and a counter in step; release lowers the counter by compare-exchange, so it
 * never passes zero.
 */
#include "handler/fetch_slots.h"

namespace player {

bool fetchSlots::tryTake() {
  if (!free_.try_acquire()) return false;
  ++taken_;
  return true;
}

void fetchSlots::release() {
  int current = taken_.load();
  do {
    if (current == 0) return;
  } while (!taken_.compare_exchange_weak(current, current - 1));
  free_.release();
}

}  // namespace player
