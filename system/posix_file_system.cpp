#include "system/posix_file_system.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <memory>

namespace {
// O_NONBLOCK so that a FIFO or device swapped in cannot hold the open.
constexpr int kRecordFlags = O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;

int At(int directory_fd) {
  return directory_fd == kCurrentDirectory ? AT_FDCWD : directory_fd;
}

// A step is O_PATH: it opens nothing (no FIFO waits, no device acts) and
// needs no right but to search the directory it is in.
int FlagsFor(OpenAs as) {
  switch (as) {
    case OpenAs::kStep:
      return O_PATH | O_NOFOLLOW | O_CLOEXEC;
    case OpenAs::kDirectory:
      return O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    case OpenAs::kFollowedDirectory:
      return O_PATH | O_DIRECTORY | O_CLOEXEC;
    case OpenAs::kReadWrite:
      return kRecordFlags | O_RDWR;
    case OpenAs::kReadOnly:
      return kRecordFlags | O_RDONLY;
  }
  return O_PATH | O_NOFOLLOW | O_CLOEXEC;
}

template <typename T>
FileResult<T> Answer(bool ok, T value) {
  if (!ok) return {T{}, errno};
  return {value, 0};
}

FileResult<int> Done(int result) {
  return Answer(result != -1, 0);
}

FileStatus StatusOf(const struct stat& status) {
  FileStatus answer;
  if (S_ISREG(status.st_mode)) {
    answer.type = FileType::kRegular;
  } else if (S_ISDIR(status.st_mode)) {
    answer.type = FileType::kDirectory;
  } else if (S_ISLNK(status.st_mode)) {
    answer.type = FileType::kSymbolicLink;
  }
  answer.length = status.st_size;
  answer.device = status.st_dev;
  answer.inode = status.st_ino;
  answer.links = status.st_nlink;
  answer.owner = status.st_uid;
  answer.group = status.st_gid;
  answer.mode = status.st_mode & 07777;
  answer.shared_writable = (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  return answer;
}

struct flock WholeFile(short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  return lock;
}

FileResult<int> TryLockWhole(int fd, short type) {
  struct flock lock = WholeFile(type);
  return Done(fcntl(fd, F_OFD_SETLK, &lock));
}
}  // namespace

FileResult<int> PosixFileSystem::OpenAt(int directory_fd, const std::string& name, OpenAs as) {
  const int fd = openat(At(directory_fd), name.c_str(), FlagsFor(as));
  return Answer(fd >= 0, fd);
}

FileResult<int> PosixFileSystem::CreateNewAt(int directory_fd, const std::string& name,
                                             std::uint32_t mode) {
  const int fd = openat(At(directory_fd), name.c_str(), kRecordFlags | O_RDWR | O_CREAT | O_EXCL,
                        static_cast<mode_t>(mode));
  return Answer(fd >= 0, fd);
}

namespace {
// Owner and group first, for a change of owner takes set-user-ID away; a
// maker the system does not let give it away keeps it to himself, for the
// group and others of the record are not his file's. The system's error, or 0.
int GiveAway(int fd, const BackupOwnership& ownership) {
  std::uint32_t mode = ownership.mode & 0777;
  if (fchown(fd, static_cast<uid_t>(ownership.owner), static_cast<gid_t>(ownership.group)) != 0) {
    if (errno != EPERM) return errno;
    mode &= 0700;
  }
  return fchmod(fd, static_cast<mode_t>(mode)) == 0 ? 0 : errno;
}
}  // namespace

// The name as Ansible's backup_local makes it, so that its users find it.
FileResult<CreatedFile> PosixFileSystem::CreateBackupAt(int directory_fd, const std::string& name,
                                                        const BackupOwnership& ownership) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  char stamp[32];
  if (localtime_r(&now, &local) == nullptr ||
      std::strftime(stamp, sizeof stamp, "%Y-%m-%d@%H:%M:%S~", &local) == 0) {
    return {{}, errno != 0 ? errno : EOVERFLOW};
  }
  CreatedFile made{-1, name + "." + std::to_string(getpid()) + "." + stamp};
  made.fd = openat(At(directory_fd), made.name.c_str(),
                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
  if (made.fd < 0) return {{}, errno};
  if (const int error = GiveAway(made.fd, ownership); error != 0) {
    unlinkat(At(directory_fd), made.name.c_str(), 0);
    close(made.fd);
    return {{}, error};
  }
  return {made, 0};
}

FileResult<FileStatus> PosixFileSystem::StatAt(int directory_fd, const std::string& name,
                                               Links links) {
  struct stat status {};
  const int flags = links == Links::kFollow ? 0 : AT_SYMLINK_NOFOLLOW;
  if (fstatat(At(directory_fd), name.c_str(), &status, flags) != 0) return {{}, errno};
  return {StatusOf(status), 0};
}

FileResult<FileStatus> PosixFileSystem::StatOpen(int fd) {
  struct stat status {};
  if (fstat(fd, &status) != 0) return {{}, errno};
  return {StatusOf(status), 0};
}

// An empty name reads the link the descriptor itself holds. readlink says
// nothing when the buffer was too small: a link that fills it may have been
// cut, so one byte more than any path is asked for.
FileResult<std::string> PosixFileSystem::ReadLinkOpen(int link_fd) {
  std::string target(PATH_MAX + 1, '\0');
  const ssize_t length = readlinkat(link_fd, "", target.data(), target.size());
  if (length < 0) return {{}, errno};
  if (static_cast<std::size_t>(length) == target.size()) return {{}, ENAMETOOLONG};
  target.resize(static_cast<std::size_t>(length));
  return {target, 0};
}

FileResult<int> PosixFileSystem::RemoveAt(int directory_fd, const std::string& name) {
  return Done(unlinkat(At(directory_fd), name.c_str(), 0));
}

FileResult<std::int64_t> PosixFileSystem::Position(int fd, std::int64_t offset) {
  const off_t at = lseek(fd, static_cast<off_t>(offset), SEEK_SET);
  return Answer(at >= 0, static_cast<std::int64_t>(at));
}

FileResult<std::size_t> PosixFileSystem::Read(int fd, char* buffer, std::size_t count) {
  const ssize_t got = read(fd, buffer, count);
  return Answer(got >= 0, static_cast<std::size_t>(got));
}

FileResult<std::size_t> PosixFileSystem::Write(int fd, const char* buffer, std::size_t count) {
  const ssize_t put = write(fd, buffer, count);
  return Answer(put >= 0, static_cast<std::size_t>(put));
}

FileResult<int> PosixFileSystem::Sync(int fd) {
  return Done(fsync(fd));
}

FileResult<int> PosixFileSystem::Truncate(int fd, std::int64_t length) {
  return Done(ftruncate(fd, static_cast<off_t>(length)));
}

// ENXIO: no data from there on. EINVAL or EOPNOTSUPP: the file system
// knows no holes, so all it holds is data.
FileResult<DataRange> PosixFileSystem::DataFrom(int fd, std::int64_t offset) {
  struct stat status {};
  if (fstat(fd, &status) != 0) return {{}, errno};
  const std::int64_t length = status.st_size;
  if (offset >= length) return {{length, length}, 0};
  const off_t start = lseek(fd, static_cast<off_t>(offset), SEEK_DATA);
  if (start < 0 && errno == ENXIO) return {{length, length}, 0};
  if (start < 0 && (errno == EINVAL || errno == EOPNOTSUPP)) return {{offset, length}, 0};
  if (start < 0) return {{}, errno};
  const off_t end = lseek(fd, start, SEEK_HOLE);
  if (end < 0) return {{}, errno};
  return {{start, std::min<std::int64_t>(end, length)}, 0};
}

// Open file description locks: they belong to this open, not to the
// process, and they conflict with classic fcntl and lockf locks. The caller
// waits between tries, so no timer or signal is needed here.
FileResult<int> PosixFileSystem::TryLockExclusive(int fd) {
  return TryLockWhole(fd, F_WRLCK);
}

FileResult<int> PosixFileSystem::TryLockShared(int fd) {
  return TryLockWhole(fd, F_RDLCK);
}

// Allocated by realpath, so that a directory deeper than PATH_MAX still has
// its absolute path; where realpath stops at PATH_MAX all the same (some C
// libraries and sanitizers do), the current directory is put before a
// relative one, with its links as they stand.
FileResult<std::string> PosixFileSystem::AbsoluteDirectory(const std::string& path) {
  using Allocated = std::unique_ptr<char, decltype(&std::free)>;
  if (const Allocated resolved(realpath(path.c_str(), nullptr), &std::free); resolved != nullptr) {
    return {resolved.get(), 0};
  }
  if (errno != ENAMETOOLONG) return {{}, errno};
  if (path.starts_with('/')) return {path, 0};
  const Allocated current(getcwd(nullptr, 0), &std::free);
  if (current == nullptr) return {{}, errno};
  return {path == "." ? std::string(current.get()) : JoinPath(current.get(), path), 0};
}

FileResult<int> PosixFileSystem::Unlock(int fd) {
  struct flock lock = WholeFile(F_UNLCK);
  return Done(fcntl(fd, F_OFD_SETLK, &lock));
}

FileResult<int> PosixFileSystem::SyncDirectory(int directory_fd) {
  return Done(fsync(directory_fd));
}

FileResult<int> PosixFileSystem::Close(int fd) {
  return Done(close(fd));
}

std::uint32_t PosixFileSystem::UserId() {
  return geteuid();
}

FileResult<int> PosixFileSystem::ChangeOwner(int fd, std::uint32_t owner, std::uint32_t group) {
  return Done(fchown(fd, static_cast<uid_t>(owner), static_cast<gid_t>(group)));
}

FileResult<int> PosixFileSystem::ChangeMode(int fd, std::uint32_t mode) {
  return Done(fchmod(fd, static_cast<mode_t>(mode)));
}

// umask can only be read by setting it: put straight back.
std::uint32_t PosixFileSystem::CreationMask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

// The reentrant lookups, so that nothing here keeps the C library's static
// answer; a name or number the system does not know is simply not there.
namespace {
// The lookup is made again with a larger buffer while the entry does not
// fit; the caller takes what it needs from the entry before the buffer goes.
template <typename Entry, typename Key, typename Lookup>
void LookUp(Key key, Lookup lookup) {
  const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 1024, '\0');
  constexpr std::size_t kLargest = std::size_t{1} << 20;
  for (;;) {
    Entry entry{};
    Entry* found = nullptr;
    const int error = lookup(key, &entry, buffer.data(), buffer.size(), &found);
    if (error != ERANGE || buffer.size() >= kLargest) return;
    buffer.resize(buffer.size() * 2);
  }
}
}  // namespace

std::optional<std::uint32_t> PosixFileSystem::UserIdNamed(const std::string& name) {
  std::optional<std::uint32_t> id;
  LookUp<passwd>(name.c_str(), [&](const char* key, passwd* entry, char* buffer, std::size_t size,
                                   passwd** found) {
    const int error = getpwnam_r(key, entry, buffer, size, found);
    if (error == 0 && *found != nullptr) id = (*found)->pw_uid;
    return error;
  });
  return id;
}

std::optional<std::uint32_t> PosixFileSystem::GroupIdNamed(const std::string& name) {
  std::optional<std::uint32_t> id;
  LookUp<group>(name.c_str(),
                [&](const char* key, group* entry, char* buffer, std::size_t size, group** found) {
                  const int error = getgrnam_r(key, entry, buffer, size, found);
                  if (error == 0 && *found != nullptr) id = (*found)->gr_gid;
                  return error;
                });
  return id;
}

std::optional<std::string> PosixFileSystem::UserNameOf(std::uint32_t id) {
  std::optional<std::string> name;
  LookUp<passwd>(static_cast<uid_t>(id),
                 [&](uid_t key, passwd* entry, char* buffer, std::size_t size, passwd** found) {
                   const int error = getpwuid_r(key, entry, buffer, size, found);
                   if (error == 0 && *found != nullptr) name = (*found)->pw_name;
                   return error;
                 });
  return name;
}

std::optional<std::string> PosixFileSystem::GroupNameOf(std::uint32_t id) {
  std::optional<std::string> name;
  LookUp<group>(static_cast<gid_t>(id),
                [&](gid_t key, group* entry, char* buffer, std::size_t size, group** found) {
                  const int error = getgrgid_r(key, entry, buffer, size, found);
                  if (error == 0 && *found != nullptr) name = (*found)->gr_name;
                  return error;
                });
  return name;
}
