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

// How a chosen call fails: with an errno, or (for a write) by writing only
// half of what it was given and then finding the disk full.
struct Fault {
  int error = 0;  // 0 with short_write
  bool short_write = false;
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
  FileResult<int> CreateNew(const std::string& path) override;
  FileResult<FileStatus> StatPath(const std::string& path, Links links) override;
  FileResult<FileStatus> StatOpen(int fd) override;
  FileResult<std::int64_t> Position(int fd, std::int64_t offset) override;
  FileResult<std::size_t> Read(int fd, char* buffer, std::size_t count) override;
  FileResult<std::size_t> Write(int fd, const char* buffer, std::size_t count) override;
  FileResult<int> Sync(int fd) override;
  FileResult<int> Truncate(int fd, std::int64_t length) override;
  FileResult<int> LockExclusive(int fd, std::chrono::milliseconds patience) override;
  FileResult<int> LockShared(int fd, std::chrono::milliseconds patience) override;
  FileResult<int> SyncDirectory(const std::string& path) override;
  FileResult<int> Close(int fd) override;

 private:
  // True when this call is the one to fail.
  bool Fails(FileOp op);
  FileResult<int> Track(FileResult<int> opened);

  std::optional<FileOp> op_;
  int nth_ = 0;
  Fault fault_;
  int calls_ = 0;
  int op_calls_ = 0;
  bool fault_happened_ = false;
  bool disk_full_ = false;
  std::set<int> open_;
};
