/*
 * Lists the process's writable memory from /proc/self/maps and copies pieces of it out through
 * /proc/self/mem, where pread on an unmapped address returns an error instead of faulting. The
 * scratch area comes straight from mmap, and its address can be passed as skipped to keep the
 * copies out of the list.
 */
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "tests/support/own_memory.h"

namespace player {

std::vector<memoryRegion> writableRegions(std::size_t largest, const void* skipped) {
  const auto skippedAddress = reinterpret_cast<std::uintptr_t>(skipped);
  std::vector<memoryRegion> regions;
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    unsigned long low = 0;
    unsigned long high = 0;
    char permissions[5] = {};
    // A line starting "1000-3000 rw-p" gives low 0x1000, high 0x3000 and "rw-p".
    if (std::sscanf(line.c_str(), "%lx-%lx %4s", &low, &high, permissions) != 3) continue;
    if (permissions[0] != 'r' || permissions[1] != 'w') continue;
    if (line.find("[vvar") != std::string::npos || high - low > largest) continue;
    if (low <= skippedAddress && skippedAddress < high) continue;
    regions.push_back({low, high});
  }
  return regions;
}

scratchArea::scratchArea(std::size_t size) {
  void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // data_ stays null and size_ 0, and readFrom then returns 0.
  if (mapped == MAP_FAILED) return;
  data_ = static_cast<unsigned char*>(mapped);
  size_ = size;
  memoryFile_ = open("/proc/self/mem", O_RDONLY);
}

scratchArea::~scratchArea() {
  if (memoryFile_ >= 0) close(memoryFile_);
  if (data_ != nullptr) munmap(data_, size_);
}

std::size_t scratchArea::readFrom(std::uintptr_t address, std::size_t count) {
  if (data_ == nullptr || memoryFile_ < 0) return 0;
  const ssize_t got = pread(memoryFile_, data_, std::min(count, size_), static_cast<off_t>(address));
  return got > 0 ? static_cast<std::size_t>(got) : 0;
}

}  // namespace player
