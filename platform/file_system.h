#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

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
  std::uint32_t group = 0;
  // The permission bits, set-user-ID, set-group-ID and sticky included (07777).
  std::uint32_t mode = 0;
  // Others than the owner may create and remove names in it (group or world writable).
  bool shared_writable = false;

  bool SameFileAs(const FileStatus& other) const {
    return device == other.device && inode == other.inode;
  }
  // No one may write it: no write permission for its owner, group or others.
  bool WritableByNobody() const { return (mode & kAnyWritePermission) == 0; }

  static constexpr std::uint32_t kAnyWritePermission = 0222;
};

// A file made by CreateBackupAt, and the name it was given.
struct CreatedFile {
  int fd = -1;
  std::string name;
};

// Bytes [start, end) of a file.
struct DataRange {
  std::int64_t start = 0;
  std::int64_t end = 0;
};

// Whose a backup is to be, and with what mode: the record's.
struct BackupOwnership {
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  std::uint32_t mode = 0;
};

// For ChangeOwner: the owner or group that stays as it is.
inline constexpr std::uint32_t kUnchangedId = static_cast<std::uint32_t>(-1);

// A call's answer: the error the operating system gave (errno's value), 0
// when the call succeeded, and its value. A failed call's value is empty,
// but for ReadFully and WriteFully, whose value is what was read or written
// before the failure (so that a failed write's rollback knows what changed).
template <typename T>
struct FileResult {
  T value{};
  int error = 0;
  bool ok() const { return error == 0; }
};

enum class Links { kFollow, kDoNotFollow };

// What a name is opened as, relative to a directory already open.
enum class OpenAs {
  // One name of a path, itself and nothing it leads to (a link stays a link):
  // looked at through the descriptor, never read or written.
  kStep,
  // The directory the descriptor holds, again, for a new name's sync.
  kDirectory,
  // A directory on the way to one the user named, reached as the system
  // would, its links followed: only looked at, never read.
  kFollowedDirectory,
  // The record: never through a link, never a FIFO's or device's wait,
  // never a controlling terminal.
  kReadWrite,
  kReadOnly,
};

// For a directory descriptor: names relative to the current directory.
inline constexpr int kCurrentDirectory = -1;

// The file calls the record file makes. A path is walked one name at a time,
// each relative to the directory already open, so that a name judged is
// never looked up again. An interrupted call answers with the interrupted
// error, as the operating system does; tests wrap the real one to fail a
// chosen call.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // A name in the directory open as directory_fd ("/" or "." from
  // kCurrentDirectory to start with).
  virtual FileResult<int> OpenAt(int directory_fd, const std::string& name, OpenAs as) = 0;
  // A new, empty file in that directory with that mode less the umask;
  // fails when the name exists, as a link too.
  virtual FileResult<int> CreateNewAt(int directory_fd, const std::string& name,
                                      std::uint32_t mode) = 0;
  // A new file beside `name` in that directory for a copy of it, named as
  // Ansible names its backups (NAME.PID.YYYY-MM-DD@HH:MM:SS~, local time),
  // open for writing; never through a link, and never a name that is there
  // already. Made for its maker alone, then given that owner and group and
  // then the permission bits of `mode` (never set-user-ID, set-group-ID or
  // sticky, whatever the umask), all before it holds a byte, so that no
  // one else ever opens it and no copy runs with its maker's rights. Where
  // the system does not let the maker give it away, it stays his, and only
  // he may read it. Taken away again if any of this fails.
  virtual FileResult<CreatedFile> CreateBackupAt(int directory_fd, const std::string& name,
                                                 const BackupOwnership& ownership) = 0;
  // The name itself (kDoNotFollow) or what it leads to, in that directory.
  virtual FileResult<FileStatus> StatAt(int directory_fd, const std::string& name, Links links) = 0;
  // What the descriptor holds (for a kStep of a link: the link itself).
  virtual FileResult<FileStatus> StatOpen(int fd) = 0;
  // What the symbolic link open as a kStep holds, whole: a link too long
  // for the buffer fails with "File name too long" instead of being cut.
  virtual FileResult<std::string> ReadLinkOpen(int link_fd) = 0;
  // Takes the name away from the directory.
  virtual FileResult<int> RemoveAt(int directory_fd, const std::string& name) = 0;
  virtual FileResult<std::int64_t> Position(int fd, std::int64_t offset) = 0;
  // How many bytes came (0 at the end of the file) or went.
  virtual FileResult<std::size_t> Read(int fd, char* buffer, std::size_t count) = 0;
  virtual FileResult<std::size_t> Write(int fd, const char* buffer, std::size_t count) = 0;
  virtual FileResult<int> Sync(int fd) = 0;
  virtual FileResult<int> Truncate(int fd, std::int64_t length) = 0;
  // The next run of bytes the file holds at or after `offset`, as the file
  // system keeps it: what lies outside such runs is a hole, which reads as
  // zeros and takes no room on the disk. Past the last run, both ends are
  // the file's length; where the file system cannot tell, all is one run.
  virtual FileResult<DataRange> DataFrom(int fd, std::int64_t offset) = 0;
  // The absolute path of an existing directory, every link resolved; for a
  // path longer than the system resolves, at least absolute. For messages
  // and reports only: the record is never reached through it.
  virtual FileResult<std::string> AbsoluteDirectory(const std::string& path) = 0;
  // An exclusive lock on the whole file that excludes other programs' record
  // locks too, or a shared one for reading; never waits: another program's
  // lock in the way is an error that IsLockedByAnother knows.
  virtual FileResult<int> TryLockExclusive(int fd) = 0;
  virtual FileResult<int> TryLockShared(int fd) = 0;
  virtual FileResult<int> Unlock(int fd) = 0;
  // Makes a new name in the directory open as kDirectory durable.
  virtual FileResult<int> SyncDirectory(int directory_fd) = 0;
  // The descriptor is gone afterwards, whatever the answer.
  virtual FileResult<int> Close(int fd) = 0;
  // Owner and group (kUnchangedId keeps either), then mode, of the file the
  // descriptor holds: never of a name looked up again.
  virtual FileResult<int> ChangeOwner(int fd, std::uint32_t owner, std::uint32_t group) = 0;
  virtual FileResult<int> ChangeMode(int fd, std::uint32_t mode) = 0;
  // Whose rights the program runs with.
  virtual std::uint32_t UserId() = 0;
  // The permission bits a new file does not get (the umask).
  virtual std::uint32_t CreationMask() = 0;
  // The names files' owners and groups go by, both ways; empty where the
  // system knows none.
  virtual std::optional<std::uint32_t> UserIdNamed(const std::string& name) = 0;
  virtual std::optional<std::uint32_t> GroupIdNamed(const std::string& name) = 0;
  virtual std::optional<std::string> UserNameOf(std::uint32_t id) = 0;
  virtual std::optional<std::string> GroupNameOf(std::uint32_t id) = 0;
};

// A descriptor closed when it goes; moved, never copied.
class HeldDescriptor {
 public:
  HeldDescriptor() = default;
  HeldDescriptor(FileSystem& files, int fd) : files_(&files), fd_(fd) {}
  HeldDescriptor(HeldDescriptor&& other) noexcept
      : files_(other.files_), fd_(std::exchange(other.fd_, -1)) {}
  HeldDescriptor& operator=(HeldDescriptor&& other) noexcept {
    if (this != &other) {
      Close();
      files_ = other.files_;
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  HeldDescriptor(const HeldDescriptor&) = delete;
  HeldDescriptor& operator=(const HeldDescriptor&) = delete;
  ~HeldDescriptor() { Close(); }

  int fd() const { return fd_; }
  // Gives the descriptor up to the caller, who closes it.
  int Release() { return std::exchange(fd_, -1); }

 private:
  void Close() {
    if (fd_ >= 0) files_->Close(std::exchange(fd_, -1));
  }

  FileSystem* files_ = nullptr;
  int fd_ = -1;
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
// The name in the directory: "dir/name", one slash between them ("name"
// where the directory is empty). The one way a path is put together.
std::string JoinPath(const std::string& directory, const std::string& name);
