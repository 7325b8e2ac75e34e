/*
 * Carries out file operations as single POSIX calls and sorts errno values into the program's
 * error numbers. Nothing is retried or looped here: a short read or write, or an interrupted call,
 * goes back to the caller as it came. After a -1 the cause is in errno, which must be read before
 * another call changes it.
 */
#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {
// O_NONBLOCK so that a FIFO or device of that name cannot hold the open;
// anything but a regular file is refused right after.
constexpr int kOpenFlags = O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
}  // namespace

int PosixFileSystem::OpenExisting(const std::string& path) {
  return open(path.c_str(), kOpenFlags);
}

int PosixFileSystem::CreateNew(const std::string& path) {
  // O_EXCL makes the call fail with EEXIST if the name is taken, even by a dangling symbolic link,
  // so success means this call made the file. The umask still cuts down 0666.
  return open(path.c_str(), kOpenFlags | O_CREAT | O_EXCL, 0666);
}

int PosixFileSystem::IsRegularFile(int fd, off_t* length) {
  struct stat status {};
  // Three answers: -1 for a failed fstat, with length untouched, 0 for another kind of file, 1 for
  // a regular one.
  if (fstat(fd, &status) != 0) return -1;
  *length = status.st_size;
  return S_ISREG(status.st_mode) ? 1 : 0;
}

off_t PosixFileSystem::Position(int fd, off_t offset) {
  return lseek(fd, offset, SEEK_SET);
}

ssize_t PosixFileSystem::Read(int fd, void* buffer, std::size_t count) {
  return read(fd, buffer, count);
}

ssize_t PosixFileSystem::Write(int fd, const void* buffer, std::size_t count) {
  return write(fd, buffer, count);
}

int PosixFileSystem::Sync(int fd) {
  return fsync(fd);
}

int PosixFileSystem::Truncate(int fd, off_t length) {
  return ftruncate(fd, length);
}

int PosixFileSystem::Close(int fd) {
  return close(fd);
}

ErrorNumber ErrorNumberForErrno(int error) {
  switch (error) {
    case ENOENT:
      return ErrorNumber::kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return ErrorNumber::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return ErrorNumber::kTooManyFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
    case EBUSY:
    case EEXIST:
      return ErrorNumber::kAccessDenied;
    case ENOMEM:
      return ErrorNumber::kNotEnoughMemory;
    case EXDEV:
      return ErrorNumber::kNotSameDevice;
    case EROFS:
      return ErrorNumber::kWriteProtected;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
      return ErrorNumber::kDriveNotReady;
    case EIO:
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
    case ESPIPE:
      return ErrorNumber::kMediumError;
    // Values not listed, EINTR among them, become 51.
    default:
      return ErrorNumber::kOtherSystemError;
  }
}
