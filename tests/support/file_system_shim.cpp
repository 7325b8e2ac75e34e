// Preloaded into the real binary, this makes its file system behave as some
// network and FUSE file systems do:
// - KESTROVA_SHIM_LOCK_ERROR=N: every record lock call fails with errno N
//   (ENOLCK, EOPNOTSUPP, EINVAL: no record locks here);
// - KESTROVA_SHIM_LONG_LINKS=1: reading a symbolic link fills the whole
//   buffer, as a link longer than the buffer would.
//
// The kernel's header gives the lock commands without the C library's
// declarations of the calls, whose parameter names differ from these.
#include <dlfcn.h>
#include <linux/fcntl.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {
bool IsLockCommand(int command) {
  switch (command) {
    case F_SETLK:
    case F_SETLKW:
    case F_OFD_SETLK:
    case F_OFD_SETLKW:
      return true;
    default:
      return false;
  }
}

int LockError() {
  const char* value = std::getenv("KESTROVA_SHIM_LOCK_ERROR");
  return value == nullptr ? 0 : std::atoi(value);
}

using FcntlCall = int (*)(int, int, ...);

int Fcntl(const char* name, int fd, int command, void* argument) {
  if (IsLockCommand(command) && LockError() != 0) {
    errno = LockError();
    return -1;
  }
  const auto real = reinterpret_cast<FcntlCall>(dlsym(RTLD_NEXT, name));
  return real(fd, command, argument);
}
}  // namespace

extern "C" int fcntl(int fd, int command, ...) {
  va_list arguments;
  va_start(arguments, command);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  return Fcntl("fcntl", fd, command, argument);
}

extern "C" int fcntl64(int fd, int command, ...) {
  va_list arguments;
  va_start(arguments, command);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  return Fcntl("fcntl64", fd, command, argument);
}

extern "C" ssize_t readlink(const char* path, char* buffer, size_t size) {
  using ReadlinkCall = ssize_t (*)(const char*, char*, size_t);
  const auto real = reinterpret_cast<ReadlinkCall>(dlsym(RTLD_NEXT, "readlink"));
  const ssize_t length = real(path, buffer, size);
  if (length < 0 || std::getenv("KESTROVA_SHIM_LONG_LINKS") == nullptr) return length;
  std::memset(buffer + length, 'x', size - static_cast<size_t>(length));
  return static_cast<ssize_t>(size);
}
