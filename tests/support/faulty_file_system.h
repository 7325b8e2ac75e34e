#pragma once

#include <optional>
#include <set>

#include "system/posix_file_system.h"

enum class FileOp {
  kOpen,
  kCreateNew,
  kStatPath,    // the name itself
  kStatTarget,  // what the name leads to
  kStatOpen,
  kPosition,
  kRead,
  kWrite,
  kSync,
  kTruncate,
  kLock,
  kLockShared,
  kSyncDirectory,
  kClose
};

// How a chosen call fails: with an errno, (for a write) by writing only
// half of what it was given and then finding the disk full, or (for a
// status call) by answering with another file, as when the name was given
// to a new file between two looks.
struct Fault {
  int error = 0;  // 0 with short_write or another_file
  bool short_write = false;
  bool another_file = false;
};

// The real file system, but the nth call of an operation (or of any
// operation) fails the way the fault says.
class FaultyFileSystem : public PosixFileSystem {
 public:
  void FailNth(std::optional<FileOp> op, int nth, Fault fault);
  // Calls made so far, of every operation.
  int calls() const { return calls_; }
  bool fault_happened() const { return fault_happened_; }
  std::size_t open_descriptors() const { return open_.size(); }

  FileResult<int> Open(const std::string& path, Access access, Links links) override;
  FileResult<int> OpenDirectory(const std::string& path) override;
  FileResult<int> CreateNewAt(int directory_fd, const std::string& name) override;
  FileResult<FileStatus> StatPath(const std::string& path, Links links) override;
  FileResult<FileStatus> StatOpen(int fd) override;
  FileResult<std::int64_t> Position(int fd, std::int64_t offset) override;
  FileResult<std::size_t> Read(int fd, char* buffer, std::size_t count) override;
  FileResult<std::size_t> Write(int fd, const char* buffer, std::size_t count) override;
  FileResult<int> Sync(int fd) override;
  FileResult<int> Truncate(int fd, std::int64_t length) override;
  FileResult<int> TryLockExclusive(int fd) override;
  FileResult<int> TryLockShared(int fd) override;
  FileResult<int> SyncDirectory(const std::string& path) override;
  FileResult<int> Close(int fd) override;

 private:
  // True when this call is the one to fail.
  bool Fails(FileOp op);
  FileResult<int> Track(FileResult<int> opened);
  // The answer of a status call that was chosen to fail.
  FileResult<FileStatus> FailedStatus(FileResult<FileStatus> real) const;

  std::optional<FileOp> op_;
  int nth_ = 0;
  Fault fault_;
  int calls_ = 0;
  int op_calls_ = 0;
  bool fault_happened_ = false;
  bool disk_full_ = false;
  std::set<int> open_;
};
