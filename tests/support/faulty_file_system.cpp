/*
 * Passes file system calls on to real_ and makes one chosen call fail in the way a Fault
 * describes. FailNth sets the choice; the methods here ask Fails, which counts the call, and then
 * return either the fault or the real answer. Descriptors opened through this object are kept in
 * open_ with the way they were opened, which lets StatOpen and Close tell a step or directory from
 * a record.
 */
#include "tests/support/faulty_file_system.h"

#include <cerrno>

// An empty op counts calls of every operation. The counters are not reset here, so calls op_calls_
// has already counted go toward nth.
void FaultyFileSystem::FailNth(std::optional<FileOp> op, int nth, Fault fault) {
  op_ = op;
  nth_ = nth;
  fault_ = fault;
}

// With op_ kWrite and nth_ 2, the calls read, write, sync, write leave op_calls_ at 0, 1, 1, 2,
// and the last one fails. The test is for equality, so later writes go through again, and an nth_
// of 0 never matches.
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
  // A short_write fault carries error 0, so where half a write is impossible EIO is reported
  // instead.
  return {T{}, fault.short_write ? EIO : fault.error};
}
}  // namespace

FileResult<int> FaultyFileSystem::Track(FileResult<int> opened, OpenAs as) {
  // Only a successful open is recorded, so the size of open_ is the number of descriptors still
  // open.
  if (opened.ok()) open_[opened.value] = as;
  return opened;
}

namespace {
FileOp OpenOp(OpenAs as) {
  switch (as) {
    case OpenAs::kStep:
      return FileOp::kOpenStep;
    case OpenAs::kDirectory:
      return FileOp::kOpenDirectory;
    // Read-only and read-write opens both count as the record's.
    default:
      return FileOp::kOpen;
  }
}
}  // namespace

FileResult<int> FaultyFileSystem::OpenAt(int directory_fd, const std::string& name, OpenAs as) {
  if (Fails(OpenOp(as))) return Failed<int>(fault_);
  return Track(real_.OpenAt(directory_fd, name, as), as);
}

FileResult<int> FaultyFileSystem::CreateNewAt(int directory_fd, const std::string& name,
                                              std::uint32_t mode) {
  if (Fails(FileOp::kCreateNew)) return Failed<int>(fault_);
  // Recorded as read-write, so closing the new file counts as kClose, like any record.
  return Track(real_.CreateNewAt(directory_fd, name, mode), OpenAs::kReadWrite);
}

FileResult<CreatedFile> FaultyFileSystem::CreateBackupAt(int directory_fd, const std::string& name,
                                                         const BackupOwnership& ownership) {
  if (Fails(FileOp::kCreateBackup)) return Failed<CreatedFile>(fault_);
  auto made = real_.CreateBackupAt(directory_fd, name, ownership);
  // The descriptor sits inside CreatedFile, so Track cannot take this result.
  if (made.ok()) open_[made.value.fd] = OpenAs::kReadWrite;
  return made;
}

// With another_file the real answer is kept, its error included, and only the inode changes; any
// other fault discards it. That is why the callers make the real call first.
FileResult<FileStatus> FaultyFileSystem::FailedStatus(FileResult<FileStatus> real) const {
  if (!fault_.another_file) return Failed<FileStatus>(fault_);
  real.value.inode = ~real.value.inode;  // no file on the device has it
  return real;
}

FileResult<FileStatus> FaultyFileSystem::StatAt(int directory_fd, const std::string& name,
                                                Links links) {
  if (Fails(links == Links::kFollow ? FileOp::kStatTarget : FileOp::kStatPath)) {
    return FailedStatus(real_.StatAt(directory_fd, name, links));
  }
  return real_.StatAt(directory_fd, name, links);
}

FileResult<FileStatus> FaultyFileSystem::StatOpen(int fd) {
  const auto kind = open_.find(fd);
  // A descriptor that open_ does not know counts as kStatOpen, as a directory's does.
  const bool step = kind != open_.end() && kind->second == OpenAs::kStep;
  if (Fails(step ? FileOp::kStatPath : FileOp::kStatOpen)) {
    return FailedStatus(real_.StatOpen(fd));
  }
  return real_.StatOpen(fd);
}

FileResult<std::string> FaultyFileSystem::ReadLinkOpen(int link_fd) {
  if (Fails(FileOp::kReadLink)) return Failed<std::string>(fault_);
  return real_.ReadLinkOpen(link_fd);
}

FileResult<int> FaultyFileSystem::RemoveAt(int directory_fd, const std::string& name) {
  if (Fails(FileOp::kRemove)) return Failed<int>(fault_);
  return real_.RemoveAt(directory_fd, name);
}

FileResult<std::int64_t> FaultyFileSystem::Position(int fd, std::int64_t offset) {
  if (Fails(FileOp::kPosition)) return Failed<std::int64_t>(fault_);
  return real_.Position(fd, offset);
}

FileResult<std::size_t> FaultyFileSystem::Read(int fd, char* buffer, std::size_t count) {
  if (Fails(FileOp::kRead)) return Failed<std::size_t>(fault_);
  return real_.Read(fd, buffer, count);
}

FileResult<std::size_t> FaultyFileSystem::Write(int fd, const char* buffer, std::size_t count) {
  const bool short_write = fault_.short_write;
  if (Fails(FileOp::kWrite)) {
    // A write of 0 or 1 bytes has no half to write, so it fails outright.
    if (!short_write || count < 2) return Failed<std::size_t>(fault_);
    disk_full_ = true;
    // Given 5 bytes it writes 2 and reports 2 without a fault of its own; the caller's next write,
    // for the other 3, then meets the full disk.
    return real_.Write(fd, buffer, count / 2);
  }
  if (disk_full_) {
    // The write right after the short one finds the disk full.
    disk_full_ = false;
    // The flag is already cleared, so the full disk is reported once and later writes reach real_
    // again.
    return {0, ENOSPC};
  }
  return real_.Write(fd, buffer, count);
}

FileResult<int> FaultyFileSystem::Sync(int fd) {
  if (Fails(FileOp::kSync)) return Failed<int>(fault_);
  return real_.Sync(fd);
}

FileResult<int> FaultyFileSystem::Truncate(int fd, std::int64_t length) {
  if (Fails(FileOp::kTruncate)) return Failed<int>(fault_);
  return real_.Truncate(fd, length);
}

FileResult<DataRange> FaultyFileSystem::DataFrom(int fd, std::int64_t offset) {
  if (Fails(FileOp::kDataFrom)) return Failed<DataRange>(fault_);
  return real_.DataFrom(fd, offset);
}

FileResult<int> FaultyFileSystem::TryLockExclusive(int fd) {
  if (Fails(FileOp::kLock)) return Failed<int>(fault_);
  return real_.TryLockExclusive(fd);
}

FileResult<int> FaultyFileSystem::TryLockShared(int fd) {
  if (Fails(FileOp::kLockShared)) return Failed<int>(fault_);
  return real_.TryLockShared(fd);
}

FileResult<int> FaultyFileSystem::SyncDirectory(int directory_fd) {
  if (Fails(FileOp::kSyncDirectory)) return Failed<int>(fault_);
  return real_.SyncDirectory(directory_fd);
}

FileResult<int> FaultyFileSystem::Close(int fd) {
  const auto kind = open_.find(fd);
  const bool record = kind != open_.end() &&
                      (kind->second == OpenAs::kReadWrite || kind->second == OpenAs::kReadOnly);
  // Forgotten whatever the close answers, so a close made to fail does not look like a leaked
  // descriptor. The kind was read above because erasing ends the iterator.
  if (kind != open_.end()) open_.erase(kind);
  const auto result = real_.Close(fd);
  // A failing close still closes, as on Linux.
  if (Fails(record ? FileOp::kClose : FileOp::kCloseOther)) return Failed<int>(fault_);
  return result;
}

FileResult<int> FaultyFileSystem::Unlock(int fd) {
  if (Fails(FileOp::kUnlock)) return Failed<int>(fault_);
  return real_.Unlock(fd);
}

FileResult<std::string> FaultyFileSystem::AbsoluteDirectory(const std::string& path) {
  if (Fails(FileOp::kAbsoluteDirectory)) return Failed<std::string>(fault_);
  return real_.AbsoluteDirectory(path);
}

FileResult<int> FaultyFileSystem::ChangeOwner(int fd, std::uint32_t owner, std::uint32_t group) {
  if (Fails(FileOp::kChangeOwner)) return Failed<int>(fault_);
  return real_.ChangeOwner(fd, owner, group);
}

FileResult<int> FaultyFileSystem::ChangeMode(int fd, std::uint32_t mode) {
  if (Fails(FileOp::kChangeMode)) {
    // Success is reported with the mode untouched, so only a caller that looks at the status again
    // can notice.
    if (fault_.dropped) return {0, 0};
    return Failed<int>(fault_);
  }
  return real_.ChangeMode(fd, mode);
}
