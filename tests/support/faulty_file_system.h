#pragma once

#include <map>
#include <optional>

#include "system/posix_file_system.h"

enum class FileOp {
  kOpenStep,  // a name of the path, opened as it is
  kOpenDirectory,
  kOpen,  // the record
  kCreateNew,
  kStatPath,    // the status of a name of the path, through its step
  kStatTarget,  // what a name leads to
  kStatOpen,    // the record's, or its directory's
  kReadLink,
  kRemove,
  kPosition,
  kRead,
  kWrite,
  kSync,
  kTruncate,
  kLock,
  kLockShared,
  kSyncDirectory,
  kAbsoluteDirectory,
  kUnlock,
  kClose,       // the record's descriptor
  kCloseOther,  // a step's or a directory's
  kChangeOwner,
  kChangeMode,
  kCreateBackup,
  kDataFrom,
};

// How a chosen call fails: with an errno, (for a write) by writing only
// half of what it was given and then finding the disk full, or (for a
// status call) by answering with another file, as when the name was given
// to a new file between two looks.
struct Fault {
  int error = 0;  // 0 with short_write, another_file or dropped
  bool short_write = false;
  bool another_file = false;
  // (for a change of mode) the call answers that it was done and does
  // nothing, as the system does with a set-group-ID bit it drops.
  bool dropped = false;
};

// Another file system (the machine's own unless one is given), every call
// forwarded to it, but the nth call of an operation (or of any operation)
// fails the way the fault says.
class FaultyFileSystem : public FileSystem {
 public:
  FaultyFileSystem() : real_(own_) {}
  explicit FaultyFileSystem(FileSystem& real) : real_(real) {}
  FaultyFileSystem(const FaultyFileSystem&) = delete;
  FaultyFileSystem& operator=(const FaultyFileSystem&) = delete;

  void FailNth(std::optional<FileOp> op, int nth, Fault fault);
  // Calls made so far, of every operation.
  int calls() const { return calls_; }
  bool fault_happened() const { return fault_happened_; }
  std::size_t open_descriptors() const { return open_.size(); }

  FileResult<int> OpenAt(int directory_fd, const std::string& name, OpenAs as) override;
  FileResult<int> CreateNewAt(int directory_fd, const std::string& name,
                              std::uint32_t mode) override;
  FileResult<CreatedFile> CreateBackupAt(int directory_fd, const std::string& name,
                                         const BackupOwnership& ownership) override;
  FileResult<FileStatus> StatAt(int directory_fd, const std::string& name, Links links) override;
  FileResult<FileStatus> StatOpen(int fd) override;
  FileResult<std::string> ReadLinkOpen(int link_fd) override;
  FileResult<int> RemoveAt(int directory_fd, const std::string& name) override;
  FileResult<std::int64_t> Position(int fd, std::int64_t offset) override;
  FileResult<std::size_t> Read(int fd, char* buffer, std::size_t count) override;
  FileResult<std::size_t> Write(int fd, const char* buffer, std::size_t count) override;
  FileResult<int> Sync(int fd) override;
  FileResult<int> Truncate(int fd, std::int64_t length) override;
  FileResult<DataRange> DataFrom(int fd, std::int64_t offset) override;
  FileResult<int> TryLockExclusive(int fd) override;
  FileResult<int> TryLockShared(int fd) override;
  FileResult<int> Unlock(int fd) override;
  FileResult<std::string> AbsoluteDirectory(const std::string& path) override;
  FileResult<int> SyncDirectory(int directory_fd) override;
  FileResult<int> Close(int fd) override;
  FileResult<int> ChangeOwner(int fd, std::uint32_t owner, std::uint32_t group) override;
  FileResult<int> ChangeMode(int fd, std::uint32_t mode) override;
  std::uint32_t UserId() override { return real_.UserId(); }
  std::uint32_t CreationMask() override { return real_.CreationMask(); }
  std::optional<std::uint32_t> UserIdNamed(const std::string& name) override {
    return real_.UserIdNamed(name);
  }
  std::optional<std::uint32_t> GroupIdNamed(const std::string& name) override {
    return real_.GroupIdNamed(name);
  }
  std::optional<std::string> UserNameOf(std::uint32_t id) override { return real_.UserNameOf(id); }
  std::optional<std::string> GroupNameOf(std::uint32_t id) override {
    return real_.GroupNameOf(id);
  }

 private:
  // True when this call is the one to fail.
  bool Fails(FileOp op);
  FileResult<int> Track(FileResult<int> opened, OpenAs as);
  // The answer of a status call that was chosen to fail.
  FileResult<FileStatus> FailedStatus(FileResult<FileStatus> real) const;

  PosixFileSystem own_;
  FileSystem& real_;
  std::optional<FileOp> op_;
  int nth_ = 0;
  Fault fault_;
  int calls_ = 0;
  int op_calls_ = 0;
  bool fault_happened_ = false;
  bool disk_full_ = false;
  std::map<int, OpenAs> open_;  // what each descriptor open was opened as
};
