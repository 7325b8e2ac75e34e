#include "installer/config_record.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace {
struct FieldLayout {
  std::size_t offset;
  std::size_t width;
  std::string_view default_text;
};

constexpr FieldLayout Layout(RecordField field) {
  switch (field) {
    case RecordField::DataPath:
      return {0, 30, "A:\\"};
    case RecordField::DisplayMode:
      return {30, 7, "640x200"};
    case RecordField::PrinterType:
      return {37, 5, "EPSON"};
  }
  return {0, 0, ""};
}
static_assert(Layout(RecordField::PrinterType).offset + Layout(RecordField::PrinterType).width ==
              ConfigRecord::kLength);

constexpr RecordField kFields[] = {RecordField::DataPath, RecordField::DisplayMode,
                                   RecordField::PrinterType};
}  // namespace

std::string ConfigRecord::Read(RecordField field) const {
  const FieldLayout layout = Layout(field);
  return std::string(bytes.data() + layout.offset, layout.width);
}

void ConfigRecord::AssignField(RecordField field, std::string_view text) {
  const FieldLayout layout = Layout(field);
  const std::size_t kept = std::min(text.size(), layout.width);
  auto first = bytes.begin() + static_cast<std::ptrdiff_t>(layout.offset);
  std::copy_n(text.begin(), kept, first);
  std::fill(first + static_cast<std::ptrdiff_t>(kept),
            first + static_cast<std::ptrdiff_t>(layout.width), ' ');
}

bool ConfigRecord::IsBlank(RecordField field) const {
  return bytes[Layout(field).offset] == 0;
}

void ConfigRecord::ApplyDefaults() {
  for (RecordField field : kFields) {
    if (IsBlank(field)) AssignField(field, Layout(field).default_text);
  }
}

std::int64_t RecordOffset(int number) {
  return static_cast<std::int64_t>(number - 1) * static_cast<std::int64_t>(ConfigRecord::kLength);
}

ConfigFile::ConfigFile(FileSystem& files, ProgramFrame& frame, std::string path, OpenMode mode)
    : files_(files), frame_(frame), path_(std::move(path)) {
  OpenConfigFile(mode);
}

void ConfigFile::Fail(int error, Place place, std::string reason) {
  Failure failure{ErrorNumberForSystemError(error), place, error, path_, std::move(reason)};
  // Creating in a directory that is not there: the path is what was not found.
  if (place == Place::kCreateFile && IsMissing(error)) failure.number = ErrorNumber::kPathNotFound;
  frame_.ErrorReport(failure);
  std::terminate();  // a frame's report never returns
}

void ConfigFile::OpenConfigFile(OpenMode mode) {
  const auto name = Call(&FileSystem::StatPath, path_, Links::kDoNotFollow);
  if (!name.ok() && IsMissing(name.error)) {
    if (mode == OpenMode::kOpenOrCreate) CreateConfigFile();
    return;
  }
  if (!name.ok()) Fail(name.error, Place::kCheckFileType);
  const FileStatus target = CheckWhatThePathNames(name.value);
  const Access access = mode == OpenMode::kOpenOrCreate ? Access::kReadWrite : Access::kReadOnly;
  const Links links =
      name.value.type == FileType::kSymbolicLink ? Links::kFollow : Links::kDoNotFollow;
  const auto opened = Call(&FileSystem::Open, path_, access, links);
  if (!opened.ok()) Fail(opened.error, Place::kOpenFile);
  fd_ = opened.value;
  const auto status = Call(&FileSystem::StatOpen, fd_);
  if (!status.ok()) Fail(status.error, Place::kCheckFileType);
  // Something else was put under the name between the look and the open.
  if (status.value.type != FileType::kRegular || !status.value.SameFileAs(target)) {
    Fail(DeniedError(), Place::kCheckFileType, "changed while it was being opened");
  }
  opened_ = status.value;
}

void ConfigFile::CreateConfigFile() {
  const auto created = Call(&FileSystem::CreateNew, path_);
  if (!created.ok()) Fail(created.error, Place::kCreateFile);
  fd_ = created.value;
  created_ = true;
  const auto status = Call(&FileSystem::StatOpen, fd_);
  if (!status.ok()) Fail(status.error, Place::kCheckFileType);
  opened_ = status.value;
}

FileStatus ConfigFile::CheckWhatThePathNames(const FileStatus& name) {
  const auto target = name.type == FileType::kSymbolicLink
                          ? Call(&FileSystem::StatPath, path_, Links::kFollow)
                          : FileResult<FileStatus>{name, 0};
  if (!target.ok()) Fail(target.error, Place::kOpenFile);
  RefusePlantedLink(name, target.value);
  switch (target.value.type) {
    case FileType::kRegular:
      return target.value;
    case FileType::kDirectory:
      Fail(DirectoryError(), Place::kOpenFile);
    default:
      // A FIFO would block the program, a device or socket take the record
      // somewhere it is not kept: none of them is even opened.
      Fail(DeniedError(), Place::kCheckFileType, "not a regular file");
  }
}

// The rule that protected_symlinks and protected_hardlinks apply, kept here
// because not every system turns them on: in a directory that others can
// write, a link is followed only when the user or the directory's owner
// made it, and a second name of another user's file is not used at all.
void ConfigFile::RefusePlantedLink(const FileStatus& name, const FileStatus& target) {
  const auto directory = Call(&FileSystem::StatPath, DirectoryOf(path_), Links::kFollow);
  if (!directory.ok()) Fail(directory.error, Place::kCheckFileType);
  if (!directory.value.shared_writable) return;
  const std::uint32_t user = files_.UserId();
  if (name.type == FileType::kSymbolicLink && name.owner != user &&
      name.owner != directory.value.owner) {
    Fail(DeniedError(), Place::kRefuseLink, "a symbolic link planted by another user");
  }
  if (target.type == FileType::kRegular && target.links > 1 && target.owner != user) {
    Fail(DeniedError(), Place::kRefuseLink, "a hard link to another user's file");
  }
}

void ConfigFile::Position(std::int64_t offset, Place place) {
  const auto at = Call(&FileSystem::Position, fd_, offset);
  if (!at.ok()) Fail(at.error, place);
}

void ConfigFile::ReadConfigRecord(int number) {
  record.bytes.fill(0);
  if (fd_ < 0) return;  // no file: read as a new, empty one
  Position(RecordOffset(number), Place::kPositionForRead);
  const auto got = ReadFully(files_, fd_, record.bytes.data(), ConfigRecord::kLength);
  if (!got.ok()) Fail(got.error, Place::kReadRecord);
}

void ConfigFile::Lock() {
  if (locks_++ > 0) return;
  for (;;) {
    const auto locked = files_.LockExclusive(fd_, kLockPatience);
    if (locked.ok()) return;
    if (!IsInterrupted(locked.error)) {
      locks_ = 0;
      Fail(locked.error, Place::kLockRecord, "in use by another program");
    }
    frame_.Interrupted();
  }
}

void ConfigFile::Unlock() {
  // Closing the file gives the lock up as well.
  if (--locks_ == 0 && fd_ >= 0) files_.Unlock(fd_);
}

RecordLock::RecordLock(ConfigFile& file) : file_(file) {
  file_.Lock();
}

RecordLock::~RecordLock() {
  file_.Unlock();
}

// The name may have been given to another file, or taken away, while the
// form was up; a write then would reach nobody and still look like success.
void ConfigFile::CheckStillNamed() {
  const auto named = Call(&FileSystem::StatPath, path_, Links::kFollow);
  const auto open = Call(&FileSystem::StatOpen, fd_);
  if (!open.ok()) Fail(open.error, Place::kCheckFileIdentity);
  if (!named.ok() || !named.value.SameFileAs(open.value) || open.value.links == 0 ||
      !open.value.SameFileAs(opened_)) {
    Fail(DeniedError(), Place::kCheckFileIdentity, "replaced or removed while it was open");
  }
}

ConfigFile::Snapshot ConfigFile::TakeSnapshot() {
  const auto status = Call(&FileSystem::StatOpen, fd_);
  if (!status.ok()) Fail(status.error, Place::kCheckFileIdentity);
  Snapshot snapshot;
  snapshot.length = status.value.length;
  snapshot.head.resize(ConfigRecord::kLength);
  Position(0, Place::kPositionForRead);
  const auto got = ReadFully(files_, fd_, snapshot.head.data(), snapshot.head.size());
  if (!got.ok()) Fail(got.error, Place::kReadRecord);
  snapshot.head.resize(got.value);
  return snapshot;
}

// A failure here leaves the record torn: it is reported as the rollback's
// own, so it is never taken for a clean failure.
void ConfigFile::PutBack(const Snapshot& snapshot) {
  const auto at = Call(&FileSystem::Position, fd_, 0);
  if (!at.ok()) Fail(at.error, Place::kRollBack, "could not put the old record back");
  const auto put = WriteFully(files_, fd_, snapshot.head.data(), snapshot.head.size());
  if (!put.ok()) Fail(put.error, Place::kRollBack, "could not put the old record back");
  if (snapshot.length < static_cast<std::int64_t>(ConfigRecord::kLength)) {
    const auto cut = Call(&FileSystem::Truncate, fd_, snapshot.length);
    if (!cut.ok()) Fail(cut.error, Place::kRollBack, "could not put the old length back");
  }
  const auto synced = Call(&FileSystem::Sync, fd_);
  if (!synced.ok()) Fail(synced.error, Place::kRollBack, "could not put the old record back");
}

void ConfigFile::WriteConfigRecord(int number) {
  RecordLock lock(*this);
  CheckStillNamed();
  const Snapshot snapshot = TakeSnapshot();
  Position(RecordOffset(number), Place::kPositionForWrite);
  const auto put = WriteFully(files_, fd_, record.bytes.data(), ConfigRecord::kLength);
  if (!put.ok()) {
    PutBack(snapshot);
    Fail(put.error, Place::kWriteRecord);
  }
  if (const auto synced = Call(&FileSystem::Sync, fd_); !synced.ok()) {
    PutBack(snapshot);
    Fail(synced.error, Place::kSyncRecord);
  }
  // A new name lasts a power cut only once its directory is on the disk too.
  if (created_) {
    const auto synced = Call(&FileSystem::SyncDirectory, DirectoryOf(path_));
    if (!synced.ok()) Fail(synced.error, Place::kSyncDirectory);
    created_ = false;
  }
}

void ConfigFile::CloseConfigFile() {
  const int fd = fd_;
  fd_ = -1;
  if (fd < 0) return;
  // After an interruption the descriptor is closed all the same; nothing was lost.
  const auto closed = files_.Close(fd);
  if (!closed.ok() && !IsInterrupted(closed.error)) Fail(closed.error, Place::kCloseFile);
}
