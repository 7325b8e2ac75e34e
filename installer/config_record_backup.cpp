// The copy a set makes of the record before it writes, beside it.
#include <algorithm>

#include "installer/config_record.h"
#include "platform/file_system.h"
#include "platform/interrupts.h"

namespace {
// A new name in the directory put on the disk; the directory opened for
// reading first, for the walk may hold it as a path only. The system's
// error, or 0.
int SyncNewName(FileSystem& files, int directory_fd) {
  const auto opened = Retried(files, &FileSystem::OpenAt, directory_fd, ".", OpenAs::kDirectory);
  if (!opened.ok()) return opened.error;
  const HeldDescriptor directory(files, opened.value);
  return Retried(files, &FileSystem::SyncDirectory, directory.fd()).error;
}

// A copy being made: its name is taken away again, on every way out but
// the one that keeps it, so that no cut-short copy passes for a backup.
// Only while the name still leads to the copy: it is the copy that goes.
class PartialBackup {
 public:
  PartialBackup(FileSystem& files, int directory_fd, CreatedFile made)
      : files_(files),
        directory_fd_(directory_fd),
        name_(std::move(made.name)),
        fd_(files, made.fd) {}
  ~PartialBackup() {
    if (fd_.fd() >= 0) RemoveIfStillNamed(files_, directory_fd_, name_, fd_.fd());
  }
  PartialBackup(const PartialBackup&) = delete;
  PartialBackup& operator=(const PartialBackup&) = delete;

  int fd() const { return fd_.fd(); }
  const std::string& name() const { return name_; }
  // The copy is whole: its descriptor goes to the caller, who may still
  // take it away.
  HeldDescriptor Keep() { return std::move(fd_); }

 private:
  FileSystem& files_;
  int directory_fd_;
  std::string name_;
  HeldDescriptor fd_;
};

// The path of a name beside the record, as the program was given the record.
std::string BesidePath(const std::string& record_path, const std::string& name) {
  if (record_path.find('/') == std::string::npos) return name;
  return JoinPath(DirectoryOf(record_path), name);
}
}  // namespace

std::pair<std::int64_t, std::int64_t> ConfigFile::NextRunForBackup(const BackupTarget& backup,
                                                                   std::int64_t offset) {
  auto run = Retried(files_, &FileSystem::DataFrom, descriptor_.fd(), offset);
  if (run.ok() && run.value.start < run.value.end) {
    const auto record_at =
        Retried(files_, &FileSystem::Position, descriptor_.fd(), run.value.start);
    const auto backup_at = Retried(files_, &FileSystem::Position, backup.fd, run.value.start);
    run.error = record_at.ok() ? backup_at.error : record_at.error;
  }
  if (!run.ok()) failures_.SystemError(run.error, Place::kPositionForBackup);
  return {run.value.start, run.value.end};
}

void ConfigFile::CopyForBackup(const BackupTarget& backup, std::int64_t start, std::int64_t end,
                               std::string& piece) {
  for (std::int64_t at = start; at < end;) {
    if (interrupts_.TerminationSignal() != 0 || interrupts_.BreakPending()) {
      failures_.Interrupted();
    }
    const auto wanted = static_cast<std::size_t>(
        std::min<std::int64_t>(end - at, static_cast<std::int64_t>(piece.size())));
    const auto got = ReadFully(files_, descriptor_.fd(), piece.data(), wanted);
    if (!got.ok()) failures_.SystemError(got.error, Place::kReadForBackup);
    if (got.value == 0) return;  // cut shorter meanwhile: the length says the rest
    const auto put = WriteFully(files_, backup.fd, piece.data(), got.value);
    if (!put.ok()) backup.failures.SystemError(put.error, Place::kWriteBackup);
    at += static_cast<std::int64_t>(got.value);
  }
}

// Only the runs of bytes the record holds are copied, and the holes
// between them stay holes: a record made long and sparse by whoever may
// write it never fills the disk with zeros (root's reserve included).
// Kept open until the set is made, so that a set that fails after it can
// take the copy away again (RemoveBackup).
std::string ConfigFile::BackUp() {
  const RecordAttributes record = Attributes();
  const auto made = Retried(files_, &FileSystem::CreateBackupAt, directory_.fd(), name_,
                            BackupOwnership{record.owner, record.group, record.mode});
  if (!made.ok()) failures_.SystemError(made.error, Place::kCreateBackup);
  PartialBackup backup(files_, directory_.fd(), made.value);
  // A failure on the copy itself names the copy, not the record.
  const RecordFailures copy_failures = failures_.About(BesidePath(path_, backup.name()));
  const BackupTarget target{backup.fd(), copy_failures};
  // A piece at a time: a long file never needs its length in memory.
  std::string piece(std::size_t{64} * 1024, '\0');
  std::int64_t length = 0;
  for (;;) {
    const auto [start, end] = NextRunForBackup(target, length);
    if (start >= end) {
      length = start;
      break;
    }
    CopyForBackup(target, start, end, piece);
    length = end;
  }
  const auto lengthened = Retried(files_, &FileSystem::Truncate, backup.fd(), length);
  if (!lengthened.ok()) copy_failures.SystemError(lengthened.error, Place::kBackupLength);
  const auto synced = Retried(files_, &FileSystem::Sync, backup.fd());
  if (!synced.ok()) copy_failures.SystemError(synced.error, Place::kSyncBackup);
  if (const int error = SyncNewName(files_, directory_.fd()); error != 0) {
    failures_.SystemError(error, Place::kSyncBackupName);
  }
  backup_name_ = backup.name();
  backup_ = backup.Keep();
  return backup_name_;
}

void ConfigFile::RemoveBackup() {
  if (backup_.fd() < 0) return;
  RemoveIfStillNamed(files_, directory_.fd(), backup_name_, backup_.fd());
  backup_ = HeldDescriptor();
}
