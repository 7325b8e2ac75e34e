#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <string>

#include "platform/program.h"

// The file calls the record file makes, each returning -1 with errno set on
// failure as POSIX does, EINTR included. Tests wrap it to fail a chosen call.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual int OpenExisting(const std::string& path) = 0;
  virtual int CreateNew(const std::string& path) = 0;
  // 1 for a regular file, 0 for anything else.
  virtual int IsRegularFile(int fd, off_t* length) = 0;
  virtual off_t Position(int fd, off_t offset) = 0;
  virtual ssize_t Read(int fd, void* buffer, std::size_t count) = 0;
  virtual ssize_t Write(int fd, const void* buffer, std::size_t count) = 0;
  virtual int Sync(int fd) = 0;
  virtual int Truncate(int fd, off_t length) = 0;
  virtual int Close(int fd) = 0;
};

class PosixFileSystem : public FileSystem {
 public:
  int OpenExisting(const std::string& path) override;
  int CreateNew(const std::string& path) override;
  int IsRegularFile(int fd, off_t* length) override;
  off_t Position(int fd, off_t offset) override;
  ssize_t Read(int fd, void* buffer, std::size_t count) override;
  ssize_t Write(int fd, const void* buffer, std::size_t count) override;
  int Sync(int fd) override;
  int Truncate(int fd, off_t length) override;
  int Close(int fd) override;
};

// Calls again while the call was interrupted by a signal: a signal is never
// a file failure. (Not for close, whose descriptor is gone after EINTR.)
template <typename Call>
auto RetryOnInterrupt(Call call) {
  for (;;) {
    auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}

// The program's error number for an operating-system failure.
ErrorNumber ErrorNumberForErrno(int error);
