/*
 * Asks the kernel for the handle count; a failed query reads as 0.
 */
#include <windows.h>

#include "tests/support/open_handles.h"

namespace player {

std::size_t openHandleCount() {
  DWORD count = 0;
  return GetProcessHandleCount(GetCurrentProcess(), &count) ? count : 0;
}

bool raiseOpenFileLimit(std::size_t) { return true; }

}  // namespace player
