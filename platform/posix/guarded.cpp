// The guarded blocks of the test controls: anonymous pages with an inaccessible page after them.
#include <sys/mman.h>
#include <unistd.h>

#include "platform/testing.h"

namespace drk::platform::testing {

namespace {
std::size_t PageSize() {
  return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}
// Rounds up to whole pages: with 4096-byte pages, 100 gives 4096, 4097 gives 8192 and 0 stays 0.
std::size_t ReadableBytes(std::size_t bytes, std::size_t page) {
  return (bytes + page - 1) / page * page;
}
}  // namespace

std::uint8_t* AllocateGuarded(std::size_t bytes) {
  const std::size_t page = PageSize();
  const std::size_t readable = ReadableBytes(bytes, page);
  void* p =
      mmap(nullptr, readable + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  auto* base = static_cast<std::uint8_t*>(p);
  if (mprotect(base + readable, page, PROT_NONE) != 0) {
    munmap(p, readable + page);
    return nullptr;
  }
  // The block ends exactly where the inaccessible page begins, so touching one byte past it faults
  // at once; 100 bytes start at offset 3996 of a 4096-byte page.
  return base + readable - bytes;
}

// `bytes` must be the size given to AllocateGuarded, because the start of the mapping is worked
// back from it.
void FreeGuarded(std::uint8_t* block, std::size_t bytes) {
  if (block == nullptr) return;
  const std::size_t page = PageSize();
  const std::size_t readable = ReadableBytes(bytes, page);
  munmap(block + bytes - readable, readable + page);
}

}  // namespace drk::platform::testing
