/*
 * Declares FileSystem's operations over raw descriptors: a directory descriptor plus a name to
 * open, create, stat or remove, and an open descriptor to read, write, lock or sync. The class has
 * no data members, so what must last between calls, such as which file is open, is carried by the
 * descriptors the caller passes.
 */
#pragma once

#include "platform/file_system.h"

// The file system of the machine, through POSIX calls.
class PosixFileSystem : public FileSystem {
 public:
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
  // The count is unsigned, so a failure shows only in the FileResult, never as -1.
  FileResult<std::size_t> Read(int fd, char* buffer, std::size_t count) override;
  FileResult<std::size_t> Write(int fd, const char* buffer, std::size_t count) override;
  FileResult<int> Sync(int fd) override;
  FileResult<int> Truncate(int fd, std::int64_t length) override;
  FileResult<DataRange> DataFrom(int fd, std::int64_t offset) override;
  FileResult<std::string> AbsoluteDirectory(const std::string& path) override;
  FileResult<int> TryLockExclusive(int fd) override;
  FileResult<int> TryLockShared(int fd) override;
  FileResult<int> Unlock(int fd) override;
  FileResult<int> SyncDirectory(int directory_fd) override;
  FileResult<int> Close(int fd) override;
  FileResult<int> ChangeOwner(int fd, std::uint32_t owner, std::uint32_t group) override;
  FileResult<int> ChangeMode(int fd, std::uint32_t mode) override;
  // This and CreationMask return bare values, so they have no way to report a failure.
  std::uint32_t UserId() override;
  std::uint32_t CreationMask() override;
  // The four lookups return an optional, not a FileResult: an empty one gives no reason.
  std::optional<std::uint32_t> UserIdNamed(const std::string& name) override;
  std::optional<std::uint32_t> GroupIdNamed(const std::string& name) override;
  std::optional<std::string> UserNameOf(std::uint32_t id) override;
  std::optional<std::string> GroupNameOf(std::uint32_t id) override;
};
