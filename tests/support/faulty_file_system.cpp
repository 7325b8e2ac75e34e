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
  return true;
}

namespace {
template <typename T>
FileResult<T> Failed(const Fault& fault) {
  return {T{}, fault.short_write ? EIO : fault.error};
}
}  // namespace

FileResult<int> FaultyFileSystem::Track(FileResult<int> opened) {
  if (opened.ok()) open_.insert(opened.value);
  return opened;
}

FileResult<int> FaultyFileSystem::Open(const std::string& path, Access access, Links links) {
  if (Fails(FileOp::kOpen)) return Failed<int>(fault_);
  return Track(PosixFileSystem::Open(path, access, links));
}

FileResult<int> FaultyFileSystem::OpenDirectory(const std::string& path) {
  return PosixFileSystem::OpenDirectory(path);
}

FileResult<int> FaultyFileSystem::CreateNewAt(int directory_fd, const std::string& name) {
  if (Fails(FileOp::kCreateNew)) return Failed<int>(fault_);
  return Track(PosixFileSystem::CreateNewAt(directory_fd, name));
}

FileResult<FileStatus> FaultyFileSystem::FailedStatus(FileResult<FileStatus> real) const {
  if (!fault_.another_file) return Failed<FileStatus>(fault_);
  real.value.inode = ~real.value.inode;  // no file on the device has it
  return real;
}

FileResult<FileStatus> FaultyFileSystem::StatPath(const std::string& path, Links links) {
  if (Fails(links == Links::kFollow ? FileOp::kStatTarget : FileOp::kStatPath)) {
    return FailedStatus(PosixFileSystem::StatPath(path, links));
  }
  return PosixFileSystem::StatPath(path, links);
}

FileResult<FileStatus> FaultyFileSystem::StatOpen(int fd) {
  if (Fails(FileOp::kStatOpen)) return FailedStatus(PosixFileSystem::StatOpen(fd));
  return PosixFileSystem::StatOpen(fd);
}

FileResult<std::int64_t> FaultyFileSystem::Position(int fd, std::int64_t offset) {
  if (Fails(FileOp::kPosition)) return Failed<std::int64_t>(fault_);
  return PosixFileSystem::Position(fd, offset);
}

FileResult<std::size_t> FaultyFileSystem::Read(int fd, char* buffer, std::size_t count) {
  if (Fails(FileOp::kRead)) return Failed<std::size_t>(fault_);
  return PosixFileSystem::Read(fd, buffer, count);
}

FileResult<std::size_t> FaultyFileSystem::Write(int fd, const char* buffer, std::size_t count) {
  const bool short_write = fault_.short_write;
  if (Fails(FileOp::kWrite)) {
    if (!short_write || count < 2) return Failed<std::size_t>(fault_);
    disk_full_ = true;
    return PosixFileSystem::Write(fd, buffer, count / 2);
  }
  if (disk_full_) {
    // The write right after the short one finds the disk full.
    disk_full_ = false;
    return {0, ENOSPC};
  }
  return PosixFileSystem::Write(fd, buffer, count);
}

FileResult<int> FaultyFileSystem::Sync(int fd) {
  if (Fails(FileOp::kSync)) return Failed<int>(fault_);
  return PosixFileSystem::Sync(fd);
}

FileResult<int> FaultyFileSystem::Truncate(int fd, std::int64_t length) {
  if (Fails(FileOp::kTruncate)) return Failed<int>(fault_);
  return PosixFileSystem::Truncate(fd, length);
}

FileResult<int> FaultyFileSystem::TryLockExclusive(int fd) {
  if (Fails(FileOp::kLock)) return Failed<int>(fault_);
  return PosixFileSystem::TryLockExclusive(fd);
}

FileResult<int> FaultyFileSystem::TryLockShared(int fd) {
  if (Fails(FileOp::kLockShared)) return Failed<int>(fault_);
  return PosixFileSystem::TryLockShared(fd);
}

FileResult<int> FaultyFileSystem::SyncDirectory(const std::string& path) {
  if (Fails(FileOp::kSyncDirectory)) return Failed<int>(fault_);
  return PosixFileSystem::SyncDirectory(path);
}

FileResult<int> FaultyFileSystem::Close(int fd) {
  open_.erase(fd);
  const auto result = PosixFileSystem::Close(fd);
  // A failing close still closes, as on Linux.
  if (Fails(FileOp::kClose)) return Failed<int>(fault_);
  return result;
}
