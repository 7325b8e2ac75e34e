#include "tests/support/faulty_file_system.h"

#include <cerrno>

void FaultyFileSystem::FailNth(std::optional<FileOp> op, int nth, Fault fault) {
  op_ = op;
  nth_ = nth;
  fault_ = fault;
}

bool FaultyFileSystem::Fails(FileOp op) {
  ++calls_;
  if (op_ && *op_ != op) return false;
  if (++op_calls_ != nth_) return false;
  fault_happened_ = true;
  errno = fault_.short_write ? EIO : fault_.error;
  return true;
}

int FaultyFileSystem::Track(int fd) {
  if (fd >= 0) open_.insert(fd);
  return fd;
}

int FaultyFileSystem::OpenExisting(const std::string& path) {
  if (Fails(FileOp::kOpenExisting)) return -1;
  return Track(PosixFileSystem::OpenExisting(path));
}

int FaultyFileSystem::CreateNew(const std::string& path) {
  if (Fails(FileOp::kCreateNew)) return -1;
  return Track(PosixFileSystem::CreateNew(path));
}

int FaultyFileSystem::IsRegularFile(int fd, off_t* length) {
  if (Fails(FileOp::kIsRegularFile)) return -1;
  return PosixFileSystem::IsRegularFile(fd, length);
}

off_t FaultyFileSystem::Position(int fd, off_t offset) {
  if (Fails(FileOp::kPosition)) return -1;
  return PosixFileSystem::Position(fd, offset);
}

ssize_t FaultyFileSystem::Read(int fd, void* buffer, std::size_t count) {
  if (Fails(FileOp::kRead)) return -1;
  return PosixFileSystem::Read(fd, buffer, count);
}

ssize_t FaultyFileSystem::Write(int fd, const void* buffer, std::size_t count) {
  const bool short_write = fault_.short_write;
  if (Fails(FileOp::kWrite)) {
    if (!short_write || count < 2) return -1;
    disk_full_ = true;
    return PosixFileSystem::Write(fd, buffer, count / 2);
  }
  if (disk_full_) {
    // The write right after the short one finds the disk full.
    disk_full_ = false;
    errno = ENOSPC;
    return -1;
  }
  return PosixFileSystem::Write(fd, buffer, count);
}

int FaultyFileSystem::Sync(int fd) {
  if (Fails(FileOp::kSync)) return -1;
  return PosixFileSystem::Sync(fd);
}

int FaultyFileSystem::Truncate(int fd, off_t length) {
  if (Fails(FileOp::kTruncate)) return -1;
  return PosixFileSystem::Truncate(fd, length);
}

int FaultyFileSystem::Close(int fd) {
  open_.erase(fd);
  const int result = PosixFileSystem::Close(fd);
  // A failing close still closes, as on Linux.
  if (Fails(FileOp::kClose)) return -1;
  return result;
}
