// Preloaded into the program: from SIGURG on, memory is full. Every malloc
// fails until a block of 64 KiB or more is freed (the program's reserve),
// as on a machine that has run out of memory.
#include <malloc.h>

#include <cerrno>
#include <csignal>
#include <cstddef>

// glibc's own allocator, under the names it exports for wrappers like this.
extern "C" void* __libc_malloc(std::size_t size);  // NOLINT(bugprone-reserved-identifier)
extern "C" void __libc_free(void* block);          // NOLINT(bugprone-reserved-identifier)

namespace {
constexpr std::size_t kRoomMade = std::size_t{64} * 1024;
volatile std::sig_atomic_t full = 0;

void FillMemory(int /*signal_number*/) {
  full = 1;
}

[[gnu::constructor]] void InstallTrigger() {
  std::signal(SIGURG, FillMemory);
}
}  // namespace

extern "C" void* malloc(std::size_t size) {
  if (full != 0) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_malloc(size);
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name): glibc's is __ptr
extern "C" void free(void* block) {
  if (block != nullptr && malloc_usable_size(block) >= kRoomMade) full = 0;
  __libc_free(block);
}
