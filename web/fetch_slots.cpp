/*
 * Counts taken slots in one atomic number and retries by compare-and-swap, staying between zero
 * and capacity.
 */
#include "web/fetch_slots.h"

bool fetchSlots::tryTake() {
  int current = taken_.load();
  while (current < capacity) {
    if (taken_.compare_exchange_weak(current, current + 1)) return true;
  }
  return false;
}

void fetchSlots::release() {
  int current = taken_.load();
  while (current > 0) {
    if (taken_.compare_exchange_weak(current, current - 1)) return;
  }
}
