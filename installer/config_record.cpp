#include "installer/config_record.h"

#include <algorithm>
#include <utility>

#include "platform/file_system.h"

std::string ConfigRecord::Read(RecordField field) const {
  const FieldLayout layout = LayoutOf(field);
  return std::string(bytes.data() + layout.offset, layout.width);
}

void ConfigRecord::AssignField(RecordField field, std::string_view text) {
  const FieldLayout layout = LayoutOf(field);
  const std::size_t kept = std::min(text.size(), layout.width);
  auto first = bytes.begin() + static_cast<std::ptrdiff_t>(layout.offset);
  std::copy_n(text.begin(), kept, first);
  std::fill(first + static_cast<std::ptrdiff_t>(kept),
            first + static_cast<std::ptrdiff_t>(layout.width), ' ');
}

bool ConfigRecord::IsBlank(RecordField field) const {
  return bytes[LayoutOf(field).offset] == 0;
}

void ConfigRecord::ApplyDefaults() {
  for (RecordField field : kRecordFields) {
    if (IsBlank(field)) AssignField(field, LayoutOf(field).default_text);
  }
}

std::int64_t RecordOffset(int number) {
  return static_cast<std::int64_t>(number - 1) * static_cast<std::int64_t>(ConfigRecord::kLength);
}

ConfigFile::ConfigFile(const RecordServices& services, RecordFileFrame& frame, std::string path,
                       OpenMode mode)
    : files_(services.files),
      interrupts_(services.interrupts),
      path_(std::move(path)),
      failures_(frame, path_),
      guard_(files_, failures_),
      lock_(files_, services.clock, services.interrupts, failures_) {
  OpenConfigFile(mode);
}

void ConfigFile::OpenConfigFile(OpenMode mode) {
  // A name made by another program between the look and the creation is
  // looked at again, as if it had been there.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (TryToOpen(mode)) return;
  }
  failures_.Refused(PolicyRefusal::kNameTakenAgain, Place::kNameTakenAgain);
}

bool ConfigFile::TryToOpen(OpenMode mode) {
  GuardedPath found = guard_.Walk(path_);
  if (found.last.ok()) return OpenExisting(found, mode);
  if (mode == OpenMode::kExistingReadOnly) return true;  // read as a new, empty file
  if (!found.complete) failures_.SystemError(found.last.error, Place::kDirectoryMissing);
  return CreateConfigFile(found, mode);
}

// Opened in the directory the walk judged, by the name it judged there,
// never through a link; then it must be the file the walk looked at.
bool ConfigFile::OpenExisting(GuardedPath& found, OpenMode mode) {
  guard_.CheckFile(found);
  const bool for_writing = mode != OpenMode::kExistingReadOnly;
  // Root may open any file for writing; a record no one may write stays
  // read-only to him too, as it is to every other user.
  const PolicyRefusal refusal = for_writing && found.last.value.WritableByNobody()
                                    ? PolicyRefusal::kWritableByNobody
                                    : PolicyRefusal::kNone;
  const OpenAs as = for_writing ? OpenAs::kReadWrite : OpenAs::kReadOnly;
  const auto opened =
      refusal == PolicyRefusal::kNone
          ? Retried(files_, &FileSystem::OpenAt, found.directory.fd(), found.name, as)
          : FileResult<int>{-1, -1};
  if (!opened.ok() && (IsMissing(opened.error) || IsLinkRefused(opened.error))) return false;
  if (!opened.ok()) failures_.Failed(refusal, opened.error, Place::kOpenFile);
  descriptor_ = HeldDescriptor(files_, opened.value);
  writable_ = for_writing;
  const auto status = Retried(files_, &FileSystem::StatOpen, descriptor_.fd());
  if (!status.ok()) failures_.SystemError(status.error, Place::kCheckOpenedFile);
  // Something else was put under the name between the look and the open,
  // or its mode was made read-only meanwhile.
  if (status.value.type != FileType::kRegular || !status.value.SameFileAs(found.last.value) ||
      (for_writing && status.value.WritableByNobody())) {
    failures_.Refused(PolicyRefusal::kChangedWhileOpening, Place::kChangedWhileOpening);
  }
  directory_ = std::move(found.directory);
  name_ = std::move(found.name);
  return true;
}

// Made in the directory the walk judged, held open, so that a directory on
// the path renamed meanwhile (another user's, say) cannot take it elsewhere;
// the directory is opened for reading first, for the sync of the new name.
bool ConfigFile::CreateConfigFile(GuardedPath& found, OpenMode mode) {
  const auto opened =
      Retried(files_, &FileSystem::OpenAt, found.directory.fd(), ".", OpenAs::kDirectory);
  if (!opened.ok()) failures_.SystemError(opened.error, Place::kOpenDirectoryForSync);
  HeldDescriptor directory(files_, opened.value);
  const bool unshared = mode == OpenMode::kOpenOrCreateUnshared;
  const std::uint32_t usual = 0666;  // less the umask, as any program's new file
  const auto created = Retried(files_, &FileSystem::CreateNewAt, directory.fd(), found.name,
                               unshared ? std::uint32_t{0600} : usual);
  if (!created.ok() && IsAlreadyThere(created.error)) return false;
  if (!created.ok()) failures_.SystemError(created.error, Place::kCreateFile);
  if (unshared) mode_to_give_ = usual & ~files_.CreationMask();
  descriptor_ = HeldDescriptor(files_, created.value);
  writable_ = true;
  directory_ = std::move(directory);
  name_ = std::move(found.name);
  created_ = true;
  name_unsynced_ = true;
  return true;
}

// A writer in the middle of its change (or its rollback) is waited for, so
// a reader never sees a torn record.
void ConfigFile::ReadConfigRecord(int number) {
  record.bytes.fill(0);
  if (descriptor_.fd() < 0) return;  // no file: read as a new, empty one
  const RecordLock::Hold hold(lock_, descriptor_.fd(), LockMode::kShared);
  as_read_ = RecordCommit(files_, failures_, descriptor_.fd())
                 .Read(RecordOffset(number), ConfigRecord::kLength);
  std::copy(as_read_->head.begin(), as_read_->head.end(), record.bytes.begin());
}

void ConfigFile::WriteConfigRecord(int number) {
  {
    const RecordLock::Hold hold(lock_, descriptor_.fd(), LockMode::kExclusive);
    // A file made unshared is given its mode before it holds a byte.
    if (mode_to_give_) {
      const RecordAttributes now = Attributes();
      GiveAttributes(now, {now.owner, now.group, *mode_to_give_}, false);
    }
    const std::string_view bytes(record.bytes.data(), record.bytes.size());
    as_read_ = RecordCommit(files_, failures_, descriptor_.fd())
                   .Write({directory_.fd(), name_}, RecordOffset(number), bytes, as_read_);
  }
  // A new name lasts a power cut only once its directory is on the disk too.
  if (name_unsynced_) {
    const auto synced = Retried(files_, &FileSystem::SyncDirectory, directory_.fd());
    if (!synced.ok()) failures_.SystemError(synced.error, Place::kSyncDirectory);
    name_unsynced_ = false;
  }
}

void ConfigFile::CloseConfigFile() {
  const int fd = descriptor_.Release();
  if (fd < 0) return;
  // After an interruption the descriptor is closed all the same; nothing was lost.
  const auto closed = files_.Close(fd);
  if (!closed.ok() && !IsInterrupted(closed.error)) {
    failures_.SystemError(closed.error, Place::kCloseFile);
  }
}

RecordAttributes ConfigFile::Attributes() {
  const auto status = Retried(files_, &FileSystem::StatOpen, descriptor_.fd());
  if (!status.ok()) failures_.SystemError(status.error, Place::kStatForAttributes);
  return {status.value.owner, status.value.group, status.value.mode};
}

RecordAttributes ConfigFile::AttributesToChange() {
  RecordAttributes now = Attributes();
  if (mode_to_give_) now.mode = *mode_to_give_;
  return now;
}

ConfigFile::AttributeChange ConfigFile::ChangeAttributes(const ResolvedAttributes& asked,
                                                         bool check_only) {
  const RecordLock::Hold hold(lock_, descriptor_.fd(),
                              writable_ ? LockMode::kExclusive : LockMode::kShared);
  AttributeChange change;
  change.before = AttributesToChange();
  change.after = WantedAttributes(asked, change.before, files_.CreationMask());
  if (check_only) return change;
  if (change.Changed() || mode_to_give_) {
    GiveAttributes(Attributes(), change.after, asked.mode.has_value());
  }
  change.after = Attributes();
  return change;
}

// Only a mode asked (or the one a file made unshared is owed) is given
// after the owner: a change of owner alone keeps the set-user-ID bit the
// system took away with it.
void ConfigFile::GiveAttributes(const RecordAttributes& before, const RecordAttributes& wanted,
                                bool mode_asked) {
  if (wanted.owner != before.owner || wanted.group != before.group) {
    const auto changed = Retried(files_, &FileSystem::ChangeOwner, descriptor_.fd(),
                                 wanted.owner != before.owner ? wanted.owner : kUnchangedId,
                                 wanted.group != before.group ? wanted.group : kUnchangedId);
    if (!changed.ok()) failures_.SystemError(changed.error, Place::kChangeOwner);
  }
  const bool give_mode = mode_asked || mode_to_give_.has_value();
  mode_to_give_.reset();
  if (!give_mode || Attributes().mode == wanted.mode) return;
  const auto changed = Retried(files_, &FileSystem::ChangeMode, descriptor_.fd(), wanted.mode);
  if (!changed.ok()) failures_.SystemError(changed.error, Place::kChangeMode);
  // The system says nothing of a bit it would not give.
  const std::uint32_t taken = Attributes().mode;
  if (taken == wanted.mode) return;
  Retried(files_, &FileSystem::ChangeMode, descriptor_.fd(), before.mode);
  failures_.Refused(PolicyRefusal::kModeNotTaken, Place::kModeNotTaken,
                    "the system gave it mode " + OctalMode(taken) + ", not " +
                        OctalMode(wanted.mode) + " as asked, so its old mode was put back");
}

void ConfigFile::RemoveCreatedFile() {
  if (!created_ || descriptor_.fd() < 0) return;
  created_ = false;
  RemoveIfStillNamed(files_, directory_.fd(), name_, descriptor_.fd());
}

void RemoveIfStillNamed(FileSystem& files, int directory_fd, const std::string& name, int fd) {
  const auto open = Retried(files, &FileSystem::StatOpen, fd);
  const auto named = Retried(files, &FileSystem::StatAt, directory_fd, name, Links::kDoNotFollow);
  if (open.ok() && named.ok() && named.value.SameFileAs(open.value)) {
    Retried(files, &FileSystem::RemoveAt, directory_fd, name);
  }
}
