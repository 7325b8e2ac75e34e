#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/error_numbers.h"

enum class FileType { kRegular, kDirectory, kSymbolicLink, kOther };

// What a status call answers, in the program's own terms.
struct FileStatus {
  FileType type = FileType::kOther;
  std::int64_t length = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t links = 0;
  std::uint32_t owner = 0;
  // Others than the owner may create and remove names in it (group or world writable).
  bool shared_writable = false;

  bool SameFileAs(const FileStatus& other) const {
    return device == other.device && inode == other.inode;
  }
};

// A call's answer: its value, or the error the operating system gave
// (errno's value), never both.
template <typename T>
struct FileResult {
  T value{};
  int error = 0;
  bool ok() const { return error == 0; }
};

enum class Access { kReadWrite, kReadOnly };
enum class Links { kFollow, kDoNotFollow };

// The file calls the record file makes. An interrupted call answers with
// the interrupted error, as the operating system does; tests wrap the real
// one to fail a chosen call.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // An existing file; never a FIFO's or device's wait, never a controlling terminal.
  virtual FileResult<int> Open(const std::string& path, Access access, Links links) = 0;
  // The directory a new file is to be made in, held open so that the file is
  // made there and nowhere else, whatever is renamed on the path meanwhile.
  virtual FileResult<int> OpenDirectory(const std::string& path) = 0;
  // A new, empty file in that directory; fails when the name exists.
  virtual FileResult<int> CreateNewAt(int directory_fd, const std::string& name) = 0;
  // The name itself (kDoNotFollow) or what it names.
  virtual FileResult<FileStatus> StatPath(const std::string& path, Links links) = 0;
  virtual FileResult<FileStatus> StatOpen(int fd) = 0;
  virtual FileResult<std::int64_t> Position(int fd, std::int64_t offset) = 0;
  // How many bytes came (0 at the end of the file) or went.
  virtual FileResult<std::size_t> Read(int fd, char* buffer, std::size_t count) = 0;
  virtual FileResult<std::size_t> Write(int fd, const char* buffer, std::size_t count) = 0;
  virtual FileResult<int> Sync(int fd) = 0;
  virtual FileResult<int> Truncate(int fd, std::int64_t length) = 0;
  // What a symbolic link holds, whole: a link too long for the buffer fails
  // with "File name too long" instead of being cut.
  virtual FileResult<std::string> ReadLink(const std::string& path) = 0;
  // The absolute path of an existing directory, every link resolved; for a
  // path longer than the system resolves, at least absolute.
  virtual FileResult<std::string> AbsoluteDirectory(const std::string& path) = 0;
  // An exclusive lock on the whole file that excludes other programs' record
  // locks too, or a shared one for reading; never waits: another program's
  // lock in the way is an error that IsLockedByAnother knows.
  virtual FileResult<int> TryLockExclusive(int fd) = 0;
  virtual FileResult<int> TryLockShared(int fd) = 0;
  virtual FileResult<int> Unlock(int fd) = 0;
  // Makes a new name in the directory durable.
  virtual FileResult<int> SyncDirectory(const std::string& path) = 0;
  // The descriptor is gone afterwards, whatever the answer.
  virtual FileResult<int> Close(int fd) = 0;
  // Whose rights the program runs with.
  virtual std::uint32_t UserId() = 0;
};

// Calls again while a signal interrupts the call: a signal is never a file
// failure. (Not for Close, whose descriptor is gone after an interruption.)
template <typename Call>
auto RetryOnInterrupt(Call call) {
  for (;;) {
    auto result = call();
    if (result.ok() || !IsInterrupted(result.error)) return result;
  }
}

// One file call, made again while a signal interrupts it.
template <typename Method, typename... Args>
auto Retried(FileSystem& files, Method method, const Args&... args) {
  return RetryOnInterrupt([&] { return (files.*method)(args...); });
}

// The whole count, or as much as the file has (a read stops at its end); a
// write that makes no progress is a full disk.
FileResult<std::size_t> ReadFully(FileSystem& files, int fd, char* buffer, std::size_t count);
FileResult<std::size_t> WriteFully(FileSystem& files, int fd, const char* buffer,
                                   std::size_t count);

// The directory part of a path: "." for a bare name.
std::string DirectoryOf(const std::string& path);
// The last name of a path ("CONFIG.KST" of "/srv/k/CONFIG.KST").
std::string NameOf(const std::string& path);
