// Preloaded into the program: memory runs out, as on a machine that has run
// out of it. From then on every allocation (malloc, calloc, realloc) fails
// until a block of 64 KiB or more is freed (the program's reserve). What a
// block freed since can serve never fails: the allocator takes it from
// there without asking the kernel for more.
//
// When memory runs out:
// - at SIGURG, with no variable set;
// - at the Nth allocation, with KESTROVA_MEMORY_FULL_FROM=N;
// - for the Nth allocation alone, with KESTROVA_FAIL_ALLOCATION=N (one
//   failure, as when another process frees memory at once);
// - at the end of the first fsync, with KESTROVA_MEMORY_FULL_AFTER_SYNC set.
// With KESTROVA_FAILURE_NOTE=path, the first failure creates that file, so
// a test can tell a run that met one from a run that did not.
#include <dlfcn.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdlib>

// glibc's own allocator, under the names it exports for wrappers like this.
// NOLINTBEGIN(bugprone-reserved-identifier)
extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* __libc_calloc(std::size_t count, std::size_t size);
extern "C" void* __libc_realloc(void* block, std::size_t size);
extern "C" void __libc_free(void* block);
// NOLINTEND(bugprone-reserved-identifier)

namespace {
constexpr std::size_t kRoomMade = std::size_t{64} * 1024;
volatile std::sig_atomic_t full = 0;
long allocations = 0;
long full_from = 0;     // 0: never by count
long fail_once_at = 0;  // 0: none
std::size_t room = 0;   // freed in large blocks, not yet used again
const char* failure_note = nullptr;

void FillMemory(int /*signal_number*/) {
  full = 1;
}

long Number(const char* name) {
  const char* text = std::getenv(name);
  return text != nullptr ? std::strtol(text, nullptr, 10) : 0;
}

[[gnu::constructor]] void InstallTrigger() {
  full_from = Number("KESTROVA_MEMORY_FULL_FROM");
  fail_once_at = Number("KESTROVA_FAIL_ALLOCATION");
  failure_note = std::getenv("KESTROVA_FAILURE_NOTE");
  if (full_from == 0 && fail_once_at == 0) std::signal(SIGURG, FillMemory);
}

void NoteFailure() {
  if (failure_note == nullptr) return;
  const int fd = open(failure_note, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) close(fd);
  failure_note = nullptr;
}

// True when this allocation of `size` bytes is to fail.
bool Fails(std::size_t size) {
  ++allocations;
  if (allocations == full_from) full = 1;
  if (size <= room) {
    room -= size;
    return false;
  }
  room = 0;  // a larger block takes the rest of it too
  if (full != 0 || allocations == fail_once_at) {
    NoteFailure();
    errno = ENOMEM;
    return true;
  }
  return false;
}
}  // namespace

extern "C" void* malloc(std::size_t size) {
  return Fails(size) ? nullptr : __libc_malloc(size);
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name): glibc's are __nmemb, __size
extern "C" void* calloc(std::size_t count, std::size_t size) {
  return Fails(count * size) ? nullptr : __libc_calloc(count, size);
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name): glibc's are __ptr, __size
extern "C" void* realloc(void* block, std::size_t size) {
  return Fails(size) ? nullptr : __libc_realloc(block, size);
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name): glibc's is __ptr
extern "C" void free(void* block) {
  if (block != nullptr && malloc_usable_size(block) >= kRoomMade) {
    full = 0;
    room += malloc_usable_size(block);
  }
  __libc_free(block);
}

extern "C" int fsync(int fd) {
  using FsyncCall = int (*)(int);
  static const auto real = reinterpret_cast<FsyncCall>(dlsym(RTLD_NEXT, "fsync"));
  const int result = real(fd);
  if (std::getenv("KESTROVA_MEMORY_FULL_AFTER_SYNC") != nullptr) full = 1;
  return result;
}
