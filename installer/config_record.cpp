#include "installer/config_record.h"

#include <algorithm>
#include <deque>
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

ConfigFile::ConfigFile(FileSystem& files, RecordFileFrame& frame, std::string path, OpenMode mode)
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
  // A name made by another program between the look and the creation is
  // looked at again, as if it had been there.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (TryToOpen(mode)) return;
  }
  Fail(ExistsError(), Place::kCreateFile);
}

bool ConfigFile::TryToOpen(OpenMode mode) {
  const Resolved resolved = ResolveSafely();
  resolved_ = resolved.path;
  if (!resolved.last.ok()) {
    if (!IsMissing(resolved.last.error)) Fail(resolved.last.error, Place::kCheckFileType);
    return mode == OpenMode::kExistingReadOnly || CreateConfigFile(resolved.path);
  }
  CheckTheFile(resolved);
  const Access access = mode == OpenMode::kOpenOrCreate ? Access::kReadWrite : Access::kReadOnly;
  const auto opened = Call(&FileSystem::Open, resolved.path, access, Links::kDoNotFollow);
  if (!opened.ok()) Fail(opened.error, Place::kOpenFile);
  fd_ = opened.value;
  const auto status = Call(&FileSystem::StatOpen, fd_);
  if (!status.ok()) Fail(status.error, Place::kCheckFileType);
  // Something else was put under the name between the look and the open.
  if (status.value.type != FileType::kRegular || !status.value.SameFileAs(resolved.last.value)) {
    Fail(DeniedError(), Place::kCheckFileType, "changed while it was being opened");
  }
  return true;
}

bool ConfigFile::CreateConfigFile(const std::string& path) {
  const auto created = Call(&FileSystem::CreateNew, path);
  if (!created.ok() && IsAlreadyThere(created.error)) return false;
  if (!created.ok()) Fail(created.error, Place::kCreateFile);
  fd_ = created.value;
  created_ = true;
  return true;
}

namespace {
// The names of a path, in order ("a/b//c" gives a, b, c).
std::deque<std::string> NamesOf(const std::string& path) {
  std::deque<std::string> names;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t slash = std::min(path.find('/', start), path.size());
    if (slash > start) names.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return names;
}

std::string Joined(const std::string& directory, const std::string& name) {
  return directory == "/" ? "/" + name : directory + "/" + name;
}

// One level up from a path that holds no link.
std::string ParentOf(const std::string& path) {
  if (path == "/") return path;
  if (path == "." || path.ends_with("..")) return Joined(path, "..");
  return DirectoryOf(path);
}

// As the kernel allows: a longer chain of links is a loop.
constexpr int kMostLinks = 40;
}  // namespace

// Every symbolic link on the way is judged where it stands, not only the
// last name: a link the user made may lead into a shared directory where
// another user planted the next one.
ConfigFile::Resolved ConfigFile::ResolveSafely() {
  std::deque<std::string> names = NamesOf(path_);
  std::string at = path_.starts_with('/') ? "/" : ".";
  FileResult<FileStatus> last{{FileType::kDirectory}, 0};
  int links = 0;
  while (!names.empty()) {
    const std::string name = names.front();
    names.pop_front();
    if (name == ".") continue;
    if (name == "..") {
      at = ParentOf(at);
      continue;
    }
    const std::string candidate = Joined(at, name);
    last = Call(&FileSystem::StatPath, candidate, Links::kDoNotFollow);
    if (!last.ok()) {
      // What is missing is made where the path says, or not found.
      std::string rest = candidate;
      for (const std::string& more : names) rest = Joined(rest, more);
      return {rest, last};
    }
    if (last.value.type != FileType::kSymbolicLink) {
      at = candidate;
      continue;
    }
    if (++links > kMostLinks) Fail(LoopError(), Place::kOpenFile);
    RefusePlantedSymlink(last.value, at);
    const auto target = Call(&FileSystem::ReadLink, candidate);
    if (!target.ok()) Fail(target.error, Place::kCheckFileType);
    std::deque<std::string> inner = NamesOf(target.value);
    names.insert(names.begin(), inner.begin(), inner.end());
    if (target.value.starts_with('/')) at = std::string(1, '/');  // GCC 12 warns falsely on = "/"
  }
  return {at, last};
}

// The rule that protected_symlinks applies, kept here because not every
// system turns it on: in a directory that others can write, a link is
// followed only when the user or the directory's owner made it.
void ConfigFile::RefusePlantedSymlink(const FileStatus& link, const std::string& directory) {
  const auto where = Call(&FileSystem::StatPath, directory, Links::kFollow);
  if (!where.ok()) Fail(where.error, Place::kCheckFileType);
  if (!where.value.shared_writable) return;
  if (link.owner != files_.UserId() && link.owner != where.value.owner) {
    Fail(DeniedError(), Place::kRefuseLink, "a symbolic link planted by another user");
  }
}

void ConfigFile::CheckTheFile(const Resolved& resolved) {
  const FileStatus& file = resolved.last.value;
  switch (file.type) {
    case FileType::kRegular:
      break;
    case FileType::kDirectory:
      Fail(DirectoryError(), Place::kOpenFile);
    default:
      // A FIFO would block the program, a device or socket take the record
      // somewhere it is not kept: none of them is even opened.
      Fail(DeniedError(), Place::kCheckFileType, "not a regular file");
  }
  // As protected_hardlinks would have it: a second name of another user's
  // file in a shared directory is not used at all.
  if (file.links < 2 || file.owner == files_.UserId()) return;
  const auto where = Call(&FileSystem::StatPath, DirectoryOf(resolved.path), Links::kFollow);
  if (!where.ok()) Fail(where.error, Place::kCheckFileType);
  if (where.value.shared_writable) {
    Fail(DeniedError(), Place::kRefuseLink, "a hard link to another user's file");
  }
}

void ConfigFile::Position(std::int64_t offset, Place place) {
  const auto at = Call(&FileSystem::Position, fd_, offset);
  if (!at.ok()) Fail(at.error, place);
}

std::size_t ConfigFile::ReadAt(std::int64_t offset, char* buffer, std::size_t count) {
  Position(offset, Place::kPositionForRead);
  const auto got = ReadFully(files_, fd_, buffer, count);
  if (!got.ok()) Fail(got.error, Place::kReadRecord);
  return got.value;
}

void ConfigFile::ReadConfigRecord(int number) {
  record.bytes.fill(0);
  if (fd_ < 0) return;  // no file: read as a new, empty one
  LockForReading();
  ReadAt(RecordOffset(number), record.bytes.data(), ConfigRecord::kLength);
  // The shared lock goes with the read; under a RecordLock it was not taken.
  if (locks_ == 0) files_.Unlock(fd_);
}

// A writer in the middle of its change (or its rollback) is waited for, so
// a reader never sees a torn record.
void ConfigFile::LockForReading() {
  if (locks_ == 0) WaitForLock(&FileSystem::LockShared);
}

void ConfigFile::Lock() {
  if (locks_ == 0) WaitForLock(&FileSystem::LockExclusive);
  ++locks_;
}

void ConfigFile::WaitForLock(FileResult<int> (FileSystem::*lock)(int, std::chrono::milliseconds)) {
  for (;;) {
    const auto locked = (files_.*lock)(fd_, kLockPatience);
    if (locked.ok()) return;
    if (!IsInterrupted(locked.error)) {
      Fail(locked.error, Place::kLockRecord,
           IsTimedOut(locked.error) ? "in use by another program" : "");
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
FileStatus ConfigFile::CheckStillNamed() {
  const auto named = Call(&FileSystem::StatPath, path_, Links::kFollow);
  const auto open = Call(&FileSystem::StatOpen, fd_);
  if (!open.ok()) Fail(open.error, Place::kCheckFileIdentity);
  if (!named.ok() || !named.value.SameFileAs(open.value) || open.value.links == 0) {
    Fail(DeniedError(), Place::kCheckFileIdentity, "replaced or removed while it was open");
  }
  return open.value;
}

// Taken under the lock right before the write, so that it is what the file
// holds now, not what it held at start-up.
ConfigFile::Snapshot ConfigFile::TakeSnapshot(const FileStatus& status) {
  Snapshot snapshot;
  snapshot.length = status.length;
  snapshot.head.resize(ConfigRecord::kLength);
  snapshot.head.resize(ReadAt(0, snapshot.head.data(), snapshot.head.size()));
  return snapshot;
}

// A failure here leaves the record torn: it is reported as the rollback's
// own, so it is never taken for a clean failure.
// Only what was changed is written again, so a limit that stopped the write
// (a file-size limit, a full disk) does not stop the rollback too.
void ConfigFile::PutBack(const Snapshot& snapshot, std::size_t written) {
  const auto at = Call(&FileSystem::Position, fd_, 0);
  if (!at.ok()) Fail(at.error, Place::kRollBack, "could not put the old record back");
  const std::size_t changed = std::min(written, snapshot.head.size());
  const auto put = WriteFully(files_, fd_, snapshot.head.data(), changed);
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
  const Snapshot snapshot = TakeSnapshot(CheckStillNamed());
  Position(RecordOffset(number), Place::kPositionForWrite);
  const auto put = WriteFully(files_, fd_, record.bytes.data(), ConfigRecord::kLength);
  if (!put.ok()) {
    PutBack(snapshot, put.value);
    Fail(put.error, Place::kWriteRecord);
  }
  if (const auto synced = Call(&FileSystem::Sync, fd_); !synced.ok()) {
    PutBack(snapshot, ConfigRecord::kLength);
    Fail(synced.error, Place::kSyncRecord);
  }
  // A new name lasts a power cut only once its directory is on the disk too.
  if (created_) {
    const auto synced = Call(&FileSystem::SyncDirectory, DirectoryOf(resolved_));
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
