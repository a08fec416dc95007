#include <windows.h>

#include <algorithm>

#include "tests/support/own_memory.h"

namespace player {

namespace {

// Pages the program may have written. Copy-on-write pages of an image that
// still read as such were never written: the first write turns a page into
// a private read-write one. Left out, they spare the scan megabytes of DLL
// data (most of it tables that look random).
bool written(const MEMORY_BASIC_INFORMATION& region) {
  if (region.State != MEM_COMMIT || (region.Protect & (PAGE_GUARD | PAGE_NOACCESS)) != 0) return false;
  return (region.Protect & (PAGE_READWRITE | PAGE_EXECUTE_READWRITE)) != 0;
}

}  // namespace

std::vector<memoryRegion> writableRegions(std::size_t largest, const void* skipped) {
  const auto skippedAddress = reinterpret_cast<std::uintptr_t>(skipped);
  std::vector<memoryRegion> regions;
  MEMORY_BASIC_INFORMATION region{};
  for (std::uintptr_t at = 0; VirtualQuery(reinterpret_cast<const void*>(at), &region, sizeof region) == sizeof region;
       at = reinterpret_cast<std::uintptr_t>(region.BaseAddress) + region.RegionSize) {
    const auto low = reinterpret_cast<std::uintptr_t>(region.BaseAddress);
    const auto high = low + region.RegionSize;
    if (high <= at) break;  // no progress: the end of the address space
    if (!written(region) || region.RegionSize > largest) continue;
    if (low <= skippedAddress && skippedAddress < high) continue;
    regions.push_back({low, high});
  }
  return regions;
}

scratchArea::scratchArea(std::size_t size) {
  data_ = static_cast<unsigned char*>(VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  if (data_ != nullptr) size_ = size;
}

scratchArea::~scratchArea() {
  if (data_ != nullptr) VirtualFree(data_, 0, MEM_RELEASE);
}

// ReadProcessMemory on the process itself: a page that went away meanwhile
// fails the call instead of faulting.
std::size_t scratchArea::readFrom(std::uintptr_t address, std::size_t count) {
  if (data_ == nullptr) return 0;
  SIZE_T got = 0;
  if (!ReadProcessMemory(GetCurrentProcess(), reinterpret_cast<const void*>(address), data_, std::min(count, size_),
                         &got)) {
    return 0;
  }
  return got;
}

}  // namespace player
