#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "installer/path_guard.h"
#include "installer/record_attributes.h"
#include "installer/record_commit.h"
#include "installer/record_failures.h"
#include "installer/record_fields.h"
#include "installer/record_lock.h"

class Clock;
class FileSystem;
class Interrupts;
class RecordFileFrame;

// The printer command sets the record names.
inline constexpr std::string_view kEpsonPrinter = "EPSON";
inline constexpr std::string_view kIbmPrinter = "IBM";

// Where a field lies in the record, and what a blank one becomes.
struct FieldLayout {
  std::size_t offset;
  std::size_t width;
  std::string_view default_text;
};

constexpr FieldLayout LayoutOf(RecordField field) {
  switch (field) {
    case RecordField::DataPath:
      return {0, 30, "A:\\"};
    case RecordField::DisplayMode:
      return {30, 7, "640x200"};
    case RecordField::PrinterType:
      return {37, 5, kEpsonPrinter};
  }
  return {0, 0, ""};
}

constexpr std::size_t FieldWidth(RecordField field) {
  return LayoutOf(field).width;
}

// The 42-byte record of CONFIG.KST: three space-filled text fields with no
// header, length byte or terminator. The layout lives here and nowhere else.
struct ConfigRecord {
  static constexpr std::size_t kLength = 42;
  std::array<char, kLength> bytes{};

  // All of the field's bytes, trailing spaces and zero bytes included.
  std::string Read(RecordField field) const;
  // Left-justified, then filled with spaces or cut to the field's width.
  void AssignField(RecordField field, std::string_view text);
  // A field is blank when its first byte is 0, and only then.
  bool IsBlank(RecordField field) const;
  void ApplyDefaults();
};
static_assert(LayoutOf(RecordField::PrinterType).offset + FieldWidth(RecordField::PrinterType) ==
              ConfigRecord::kLength);

// Record n starts at byte (n - 1) x 42.
std::int64_t RecordOffset(int number);

enum class OpenMode {
  kOpenOrCreate,
  // A file made is its maker's alone (0600) until the set gives it its
  // owner and mode, right before its first bytes: no one else can open it
  // in between.
  kOpenOrCreateUnshared,
  kExistingReadOnly,
};

// What the record file works with: the file calls, the clock that the lock
// wait counts on, and word of a termination signal that ends that wait.
struct RecordServices {
  FileSystem& files;
  Clock& clock;
  Interrupts& interrupts;
};

// CONFIG.KST, open, with its record buffer. Every failure ends the program
// through the frame's error report. The path guard decides what the name
// may lead to, the record lock keeps readers and writers apart, and the
// commit writes; this class holds them together with the open file.
class ConfigFile {
 public:
  ConfigFile(const RecordServices& services, RecordFileFrame& frame, std::string path,
             OpenMode mode = OpenMode::kOpenOrCreate);
  ConfigFile(const ConfigFile&) = delete;
  ConfigFile& operator=(const ConfigFile&) = delete;

  // False only when opened read-only and there is no such file; the record
  // then reads as 42 zero bytes, as a new file would.
  bool Exists() const { return descriptor_.fd() >= 0; }
  // Under a shared lock; what came is kept for the commit to compare with.
  void ReadConfigRecord(int number);
  // The commit (RecordCommit), under the exclusive lock: nothing is written
  // when its name in the directory held open no longer leads to the open
  // file or the record no longer holds what was read; a failed write puts
  // the old bytes back.
  void WriteConfigRecord(int number);
  void CloseConfigFile();
  // The open record's owner, group and mode.
  RecordAttributes Attributes();
  // What the record has, and what the attributes asked would give it; a
  // file made unshared counts as having the mode a new file gets.
  struct AttributeChange {
    RecordAttributes before;
    RecordAttributes after;
    bool Changed() const { return before != after; }
  };
  // Under the record lock, on the open record itself (never on its name
  // looked up again): owner and group first, for a change of owner takes
  // set-user-ID and set-group-ID away, then the mode, which must then be
  // what was asked (the system drops a set-group-ID bit for a group the
  // owner is not in, and says nothing), or the old mode goes back and the
  // run stops. With check_only nothing changes; the answer is what the
  // record would have.
  AttributeChange ChangeAttributes(const ResolvedAttributes& asked, bool check_only);
  // A copy of the whole file as it is now, read through the open record and
  // made beside it in the directory held open, synced with its name; under
  // the exclusive lock the caller holds. It belongs to the record's owner
  // and group and has its permission bits, never set-user-ID, set-group-ID
  // or sticky; holes stay holes. A copy that fails, or that a termination
  // signal cuts short, is taken away. Gives the copy's name in that
  // directory.
  std::string BackUp();
  // Made by this object: there was nothing to back up.
  bool Created() const { return created_; }
  // Takes away the file this object made, while it is open and its name
  // still leads to it, so that a failed command leaves nothing behind.
  // Reports nothing: it runs on the way out of a failure.
  void RemoveCreatedFile();
  // Takes away the copy BackUp made, the same way: a set that fails after
  // the copy leaves none behind. Reports nothing.
  void RemoveBackup();
  const std::string& path() const { return path_; }

  ConfigRecord record;

 private:
  friend class ExclusiveRecordLock;

  void OpenConfigFile(OpenMode mode);
  // False when another program made, took or changed the name between the
  // look and the open: look again.
  bool TryToOpen(OpenMode mode);
  bool OpenExisting(GuardedPath& found, OpenMode mode);
  bool CreateConfigFile(GuardedPath& found, OpenMode mode);
  // The record's attributes as a set starts from.
  RecordAttributes AttributesToChange();
  void GiveAttributes(const RecordAttributes& before, const RecordAttributes& wanted,
                      bool mode_asked);
  // The next run of bytes the record holds from `offset` on, both files
  // placed at its start; an empty run at the record's end when none is left.
  struct BackupTarget {
    int fd;
    const RecordFailures& failures;  // naming the copy
  };
  std::pair<std::int64_t, std::int64_t> NextRunForBackup(const BackupTarget& backup,
                                                         std::int64_t offset);
  // The record's bytes from `start` to `end` into the backup, a piece at a
  // time, with a look between pieces for a termination signal.
  void CopyForBackup(const BackupTarget& backup, std::int64_t start, std::int64_t end,
                     std::string& piece);

  FileSystem& files_;
  Interrupts& interrupts_;
  std::string path_;
  RecordFailures failures_;
  PathGuard guard_;
  RecordLock lock_;
  // Where the file was found or made, held open as the walk judged it, and
  // its name there; both closed when the file object goes, even when its
  // construction fails.
  HeldDescriptor directory_;
  std::string name_;
  HeldDescriptor descriptor_;
  bool writable_ = false;       // open for writing, under the exclusive lock
  bool created_ = false;        // made by this object
  bool name_unsynced_ = false;  // its new name not yet on the disk
  std::optional<RecordSnapshot> as_read_;
  // A file made unshared: the mode it is to have, given before its bytes.
  std::optional<std::uint32_t> mode_to_give_;
  // The copy BackUp made, held open, and its name in the directory.
  HeldDescriptor backup_;
  std::string backup_name_;
};

// Takes `name` away from the directory only while it still leads to the
// open file `fd`: never a file put under the name meanwhile.
void RemoveIfStillNamed(FileSystem& files, int directory_fd, const std::string& name, int fd);

// The exclusive record lock for as long as it lives. Read, compare and write
// under one lock, and no other writer's change falls between them.
class ExclusiveRecordLock {
 public:
  explicit ExclusiveRecordLock(ConfigFile& file)
      : hold_(file.lock_, file.descriptor_.fd(), LockMode::kExclusive) {}

 private:
  RecordLock::Hold hold_;
};
