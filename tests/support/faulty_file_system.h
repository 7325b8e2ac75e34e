#pragma once

#include <optional>
#include <set>

#include "platform/file.h"

enum class FileOp {
  kOpenExisting,
  kCreateNew,
  kIsRegularFile,
  kPosition,
  kRead,
  kWrite,
  kSync,
  kTruncate,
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

  int OpenExisting(const std::string& path) override;
  int CreateNew(const std::string& path) override;
  int IsRegularFile(int fd, off_t* length) override;
  off_t Position(int fd, off_t offset) override;
  ssize_t Read(int fd, void* buffer, std::size_t count) override;
  ssize_t Write(int fd, const void* buffer, std::size_t count) override;
  int Sync(int fd) override;
  int Truncate(int fd, off_t length) override;
  int Close(int fd) override;

 private:
  // True when this call is the one to fail; errno is then set.
  bool Fails(FileOp op);
  int Track(int fd);

  std::optional<FileOp> op_;
  int nth_ = 0;
  Fault fault_;
  int calls_ = 0;
  int op_calls_ = 0;
  bool fault_happened_ = false;
  bool disk_full_ = false;
  std::set<int> open_;
};
