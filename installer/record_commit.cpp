#include "installer/record_commit.h"

#include <algorithm>

#include "installer/record_failures.h"
#include "platform/file_system.h"

RecordCommit::RecordCommit(FileSystem& files, const RecordFailures& failures, int fd)
    : files_(files), failures_(failures), fd_(fd) {}

std::string RecordCommit::ReadAt(std::int64_t offset, std::size_t count, ReadPlaces places) {
  const auto at = Retried(files_, &FileSystem::Position, fd_, offset);
  if (!at.ok()) failures_.SystemError(at.error, places.position);
  std::string bytes(count, '\0');
  const auto got = ReadFully(files_, fd_, bytes.data(), count);
  if (!got.ok()) failures_.SystemError(got.error, places.read);
  bytes.resize(got.value);
  return bytes;
}

RecordSnapshot RecordCommit::Read(std::int64_t offset, std::size_t count) {
  const auto status = Retried(files_, &FileSystem::StatOpen, fd_);
  if (!status.ok()) failures_.SystemError(status.error, Place::kRecordLength);
  return {ReadAt(offset, count, {Place::kPositionForRead, Place::kReadRecord}),
          status.value.length};
}

RecordSnapshot RecordCommit::Write(const NamedAt& named, std::int64_t offset,
                                   std::string_view record,
                                   const std::optional<RecordSnapshot>& as_read) {
  const FileStatus status = CheckStillNamed(named);
  // Taken under the lock right before the write, so that it is what the
  // file holds now, not what it held when the form came up.
  const RecordSnapshot now{
      ReadAt(offset, record.size(), {Place::kPositionForCompare, Place::kReadForCompare}),
      status.length};
  if (as_read && now != *as_read) {
    failures_.Refused(PolicyRefusal::kRecordChangedMeanwhile, Place::kCompareRecord);
  }
  const auto end = offset + static_cast<std::int64_t>(record.size());
  RecordSnapshot after{std::string(record), std::max(now.length, end)};
  const auto at = Retried(files_, &FileSystem::Position, fd_, offset);
  if (!at.ok()) failures_.SystemError(at.error, Place::kPositionForWrite);
  const auto put = WriteFully(files_, fd_, record.data(), record.size());
  if (!put.ok()) {
    PutBack(now, offset, put.value);
    failures_.SystemError(put.error, Place::kWriteRecord);
  }
  if (const auto synced = Retried(files_, &FileSystem::Sync, fd_); !synced.ok()) {
    PutBack(now, offset, record.size());
    failures_.SystemError(synced.error, Place::kSyncRecord);
  }
  return after;
}

// The name may have been given to another file, or taken away, while the
// form was up; a write then would reach nobody and still look like success.
// Looked up in the directory held open, so that a directory swapped on the
// path meanwhile cannot make another file look like this one.
FileStatus RecordCommit::CheckStillNamed(const NamedAt& where) {
  const auto named =
      Retried(files_, &FileSystem::StatAt, where.directory_fd, where.name, Links::kFollow);
  const auto open = Retried(files_, &FileSystem::StatOpen, fd_);
  if (!open.ok()) failures_.SystemError(open.error, Place::kStatOpenForCommit);
  if (!named.ok() || !named.value.SameFileAs(open.value) || open.value.links == 0) {
    failures_.Refused(PolicyRefusal::kReplacedWhileOpen, Place::kCheckFileIdentity);
  }
  return open.value;
}

// A failure here leaves the record torn: it is reported as the rollback's
// own, so it is never taken for a clean failure.
// Only what was changed is written again, so a limit that stopped the write
// (a file-size limit, a full disk) does not stop the rollback too.
void RecordCommit::PutBack(const RecordSnapshot& snapshot, std::int64_t offset,
                           std::size_t written) {
  const std::string kCouldNot = "could not put the old record back";
  const auto at = Retried(files_, &FileSystem::Position, fd_, offset);
  if (!at.ok()) failures_.SystemError(at.error, Place::kRollBackPosition, kCouldNot);
  const std::size_t changed = std::min(written, snapshot.head.size());
  const auto put = WriteFully(files_, fd_, snapshot.head.data(), changed);
  if (!put.ok()) failures_.SystemError(put.error, Place::kRollBack, kCouldNot);
  if (snapshot.length < offset + static_cast<std::int64_t>(written)) {
    const auto cut = Retried(files_, &FileSystem::Truncate, fd_, snapshot.length);
    if (!cut.ok()) {
      failures_.SystemError(cut.error, Place::kRollBackLength, "could not put the old length back");
    }
  }
  const auto synced = Retried(files_, &FileSystem::Sync, fd_);
  if (!synced.ok()) failures_.SystemError(synced.error, Place::kRollBackSync, kCouldNot);
}
