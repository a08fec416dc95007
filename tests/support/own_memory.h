#pragma once
// The test process's own writable memory, read back for a scan (the key wipe
// test looks there for a private key that should be gone).
#include <cstddef>
#include <cstdint>
#include <vector>

namespace player {

struct memoryRegion {
  std::uintptr_t low = 0;
  std::uintptr_t high = 0;  // one past the end
};

// Every writable region mapped now, leaving out regions larger than largest
// (reserved address space, sanitizer shadow) and the one holding skipped.
std::vector<memoryRegion> writableRegions(std::size_t largest, const void* skipped);

// A scratch area of its own, outside the heap, for what a scan reads; given
// back to the system with its contents when it goes.
class scratchArea {
 public:
  explicit scratchArea(std::size_t size);
  ~scratchArea();
  scratchArea(const scratchArea&) = delete;
  scratchArea& operator=(const scratchArea&) = delete;

  unsigned char* data() const { return data_; }  // nullptr when none was had
  std::size_t size() const { return size_; }

  // Copies up to size() bytes from the address into the area: how many
  // could be read, fewer where the region ends or has gone meanwhile.
  std::size_t readFrom(std::uintptr_t address, std::size_t count);

 private:
  unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
  int memoryFile_ = -1;  // POSIX: /proc/self/mem
};

}  // namespace player
