// Preloaded into the real binary, this makes its file system behave as some
// network and FUSE file systems do:
// - KESTROVA_SHIM_LOCK_ERROR=N: every record lock call fails with errno N
//   (ENOLCK, EOPNOTSUPP, EINVAL: no record locks here);
// - KESTROVA_SHIM_LONG_LINKS=1: reading a symbolic link fills the whole
//   buffer, as a link longer than the buffer would;
// - KESTROVA_SHIM_PLANT_LINK=TARGET (and KESTROVA_SHIM_PLANT_OWNER=UID): the
//   first open that would create CONFIG.KST finds a symbolic link to TARGET
//   made under that name just before it, owned by UID;
// - KESTROVA_SHIM_SYNC_LOG=FILE: each write to a regular file and each
//   fsync is noted in FILE as "write INODE", "fsync INODE" or "fsync
//   directory INODE", in order, for what must be synced after what;
// - KESTROVA_SHIM_SYNC_ERROR=N: the first fsync of a regular file fails
//   with errno N, as a write-back that meets a bad disk does;
// - KESTROVA_SHIM_SLOW_WRITES=MS: each write to a regular file takes MS
//   milliseconds more, as on a slow disk, so that a long copy can be
//   interrupted in its middle.
//
// The kernel's header gives the lock commands without the C library's
// declarations of the calls, whose parameter names differ from these.
#include <dlfcn.h>
#include <linux/fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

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

namespace {
// As a link longer than the buffer would: the whole buffer filled.
ssize_t Filled(ssize_t length, char* buffer, size_t size) {
  if (length < 0 || std::getenv("KESTROVA_SHIM_LONG_LINKS") == nullptr) return length;
  std::memset(buffer + length, 'x', size - static_cast<size_t>(length));
  return static_cast<ssize_t>(size);
}
}  // namespace

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name): glibc's are __path ...
extern "C" ssize_t readlink(const char* path, char* buffer, size_t size) {
  using ReadlinkCall = ssize_t (*)(const char*, char*, size_t);
  const auto real = reinterpret_cast<ReadlinkCall>(dlsym(RTLD_NEXT, "readlink"));
  return Filled(real(path, buffer, size), buffer, size);
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
extern "C" ssize_t readlinkat(int directory_fd, const char* path, char* buffer, size_t size) {
  using ReadlinkatCall = ssize_t (*)(int, const char*, char*, size_t);
  const auto real = reinterpret_cast<ReadlinkatCall>(dlsym(RTLD_NEXT, "readlinkat"));
  return Filled(real(directory_fd, path, buffer, size), buffer, size);
}

namespace {
// The name a creating open makes gets a link first, owned as told, as if
// another user planted it between the program's look and its create.
void PlantLinkBeforeTheCreate(int directory_fd, const char* path, int flags) {
  static bool planted = false;
  const char* target = std::getenv("KESTROVA_SHIM_PLANT_LINK");
  if (planted || target == nullptr || (flags & O_CREAT) == 0) return;
  const char* slash = std::strrchr(path, '/');
  if (std::strcmp(slash == nullptr ? path : slash + 1, "CONFIG.KST") != 0) return;
  planted = true;
  if (symlinkat(target, directory_fd, path) != 0) return;
  const char* owner = std::getenv("KESTROVA_SHIM_PLANT_OWNER");
  if (owner == nullptr) return;
  const auto uid = static_cast<uid_t>(std::atol(owner));
  // A link left as root's is no other user's plant: taken away, the test
  // that needs it fails instead of passing for the wrong reason.
  if (fchownat(directory_fd, path, uid, uid, AT_SYMLINK_NOFOLLOW) != 0)
    unlinkat(directory_fd, path, 0);
}

mode_t ModeOf(int flags, va_list arguments) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}
}  // namespace

extern "C" int openat(int directory_fd, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeOf(flags, arguments);
  va_end(arguments);
  PlantLinkBeforeTheCreate(directory_fd, path, flags);
  using OpenatCall = int (*)(int, const char*, int, ...);
  const auto real = reinterpret_cast<OpenatCall>(dlsym(RTLD_NEXT, "openat"));
  return real(directory_fd, path, flags, mode);
}

// The same call under its other name, where the C library is asked for it.
extern "C" int openat64(int directory_fd, const char* path, int flags, ...)
    __attribute__((alias("openat")));

namespace {
using WriteCall = ssize_t (*)(int, const void*, size_t);

WriteCall RealWrite() {
  return reinterpret_cast<WriteCall>(dlsym(RTLD_NEXT, "write"));
}

// One line in the log, written whole with O_APPEND.
void Note(const char* what, int fd) {
  const char* log = std::getenv("KESTROVA_SHIM_SYNC_LOG");
  struct stat status {};
  if (log == nullptr || fstat(fd, &status) != 0) return;
  if (std::strcmp(what, "write") == 0 && !S_ISREG(status.st_mode)) return;
  const char* kind = S_ISDIR(status.st_mode) ? " directory " : " ";
  char line[128];
  const int length = std::snprintf(line, sizeof line, "%s%s%llu\n", what, kind,
                                   static_cast<unsigned long long>(status.st_ino));
  using OpenCall = int (*)(const char*, int, ...);
  const auto real_open = reinterpret_cast<OpenCall>(dlsym(RTLD_NEXT, "open"));
  const int out = real_open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (out < 0) return;
  RealWrite()(out, line, static_cast<size_t>(length));
  close(out);
}

// The first fsync of a regular file fails, as told.
bool SyncFails(int fd) {
  static bool failed = false;
  const char* error = std::getenv("KESTROVA_SHIM_SYNC_ERROR");
  struct stat status {};
  if (failed || error == nullptr || fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    return false;
  }
  failed = true;
  errno = std::atoi(error);
  return true;
}
}  // namespace

namespace {
void SlowDown(int fd) {
  const char* delay = std::getenv("KESTROVA_SHIM_SLOW_WRITES");
  struct stat status {};
  if (delay == nullptr || fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return;
  const long ms = std::atol(delay);
  const timespec pause{ms / 1000, (ms % 1000) * 1000000};
  nanosleep(&pause, nullptr);
}
}  // namespace

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
extern "C" ssize_t write(int fd, const void* buffer, size_t count) {
  SlowDown(fd);
  Note("write", fd);
  return RealWrite()(fd, buffer, count);
}

extern "C" int fsync(int fd) {
  if (SyncFails(fd)) return -1;
  using SyncCall = int (*)(int);
  const auto real = reinterpret_cast<SyncCall>(dlsym(RTLD_NEXT, "fsync"));
  const int result = real(fd);
  if (result == 0) Note("fsync", fd);
  return result;
}
