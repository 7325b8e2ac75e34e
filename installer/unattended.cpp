#include "installer/unattended.h"

#include <algorithm>

#include "installer/command_line_status.h"
#include "installer/record_rules.h"
#include "platform/interrupts.h"
#include "platform/program.h"
#include "platform/trailing_spaces.h"

namespace {
void ApplyChanges(ConfigRecord& record, const SettingChanges& changes) {
  for (const RecordField field : kRecordFields) {
    if (changes[field]) record.AssignField(field, *changes[field]);
  }
}

bool NamesASetting(const SettingChanges& changes) {
  return std::ranges::any_of(kRecordFields,
                             [&](RecordField field) { return changes[field].has_value(); });
}

// Applies the changes to the record as read; true when its bytes are to
// be written. A set of attributes alone writes bytes only into a record
// it makes: an existing one, even an empty one, keeps the bytes it has.
bool Compare(ConfigRecord& record, const SettingChanges& changes, bool new_file,
             SettingsReport& report) {
  const ConfigRecord stored = record;
  record.ApplyDefaults();
  report.previous = SettingsAsShown(record);
  ApplyChanges(record, changes);
  report.settings = SettingsAsShown(record);
  return (new_file || NamesASetting(changes)) && record.bytes != stored.bytes;
}

// On the way out of a set that failed, the file the set made goes again,
// and so does the backup it made: no copy names a set that was not made.
class RemovedUnlessKept {
 public:
  explicit RemovedUnlessKept(ConfigFile& file) : file_(file) {}
  ~RemovedUnlessKept() {
    if (kept_) return;
    file_.RemoveBackup();
    file_.RemoveCreatedFile();
  }
  RemovedUnlessKept(const RemovedUnlessKept&) = delete;
  RemovedUnlessKept& operator=(const RemovedUnlessKept&) = delete;
  void Keep() { kept_ = true; }

 private:
  ConfigFile& file_;
  bool kept_ = false;
};

// The name or number given, as a number; a usage error where there is none.
std::uint32_t IdOf(const std::string& given, const std::optional<std::uint32_t>& named,
                   const char* option, const char* what) {
  const auto id = IdFrom(given, named);
  if (!id) {
    throw ProgramStop{
        kExitUsage, 0,
        "invalid value '" + EscapedForLine(given) + "' for " + option + ": no such " + what};
  }
  return *id;
}

ResolvedAttributes Resolved(FileSystem& files, const AttributeRequest& request) {
  ResolvedAttributes resolved;
  if (request.owner) {
    resolved.owner = IdOf(*request.owner, files.UserIdNamed(*request.owner), "--owner", "user");
  }
  if (request.group) {
    resolved.group = IdOf(*request.group, files.GroupIdNamed(*request.group), "--group", "group");
  }
  resolved.mode = request.mode;
  return resolved;
}

// The last moment a signal ends the set, with nothing changed yet (a
// backup made goes again on the way out); from here the set is finished
// and reported.
void BeginCommit(const RecordServices& services, RecordFileFrame& frame) {
  frame.Interrupted();
  services.interrupts.Committing();
}

ShownAttributes Shown(FileSystem& files, const RecordAttributes& attributes) {
  return {attributes.mode, attributes.owner, attributes.group, files.UserNameOf(attributes.owner),
          files.GroupNameOf(attributes.group)};
}
}  // namespace

void CommandLineRecordFrame::ErrorReport(const Failure& failure) {
  throw ProgramStop{kExitError, 0, FailureText(failure)};
}

void CommandLineRecordFrame::Interrupted() {
  if (interrupts_ == nullptr) return;
  if (const int signal_number = interrupts_->TerminationSignal()) {
    throw ProgramStop{SignalExitStatus(signal_number), signal_number, {}};
  }
  if (interrupts_->BreakPending()) throw ProgramStop{kExitInterrupted, 0, {}};
}

ShownSettings SettingsAsShown(const ConfigRecord& record) {
  const bool epson = StoredPrinterIsEpson(record.Read(RecordField::PrinterType));
  return {WithoutTrailingSpaces(record.Read(RecordField::DataPath)),
          WithoutTrailingSpaces(record.Read(RecordField::DisplayMode)),
          std::string(epson ? kEpsonPrinter : kIbmPrinter)};
}

std::string AbsolutePath(FileSystem& files, const std::string& path) {
  const auto directory = files.AbsoluteDirectory(DirectoryOf(path));
  if (!directory.ok()) return path;
  return JoinPath(directory.value, NameOf(path));
}

SettingsReport ShowRecord(const RecordServices& services, RecordFileFrame& frame,
                          const std::string& path) {
  ConfigFile file(services, frame, path, OpenMode::kExistingReadOnly);
  SettingsReport report;
  report.file = AbsolutePath(services.files, path);
  report.exists = file.Exists();
  file.ReadConfigRecord(1);
  file.record.ApplyDefaults();
  report.settings = SettingsAsShown(file.record);
  if (file.Exists()) report.attributes = Shown(services.files, file.Attributes());
  file.CloseConfigFile();
  return report;
}

namespace {
// What a set was asked, the names of owner and group made numbers.
struct SetRequest {
  const SettingChanges& changes;
  ResolvedAttributes asked;
  bool check_only;
};

// A look that needs no right to write: a set that changes nothing succeeds
// on a read-only file, and a check never creates one. Owner, group and mode
// need no right to write either; they are given here where the set writes
// no bytes, or where the record is read-only and the mode asked makes it
// writable, which the bytes need; else right before the bytes, so that a
// set may write a record and then make it read-only, and a set that fails
// before its bytes leaves them as they were. True when they changed (for a
// check: would change).
bool FirstLook(const RecordServices& services, RecordFileFrame& frame, const std::string& path,
               const SetRequest& request, SettingsReport& report) {
  ConfigFile file(services, frame, path, OpenMode::kExistingReadOnly);
  report.exists = file.Exists();  // as the command found it, before a set creates it
  file.ReadConfigRecord(1);
  report.changed = Compare(file.record, request.changes, !file.Exists(), report);
  bool attributes_changed = false;
  if (file.Exists()) {
    auto change = file.ChangeAttributes(request.asked, true);
    const bool made_writable = change.before.WritableByNobody() && !change.after.WritableByNobody();
    const bool now = !*report.changed || made_writable;
    if (!request.check_only && now) {
      BeginCommit(services, frame);
      change = file.ChangeAttributes(request.asked, false);
    }
    attributes_changed = (request.check_only || now) && change.Changed();
    report.previous_attributes = Shown(services.files, change.before);
    report.attributes = Shown(services.files, change.after);
  }
  file.CloseConfigFile();
  return attributes_changed;
}

// Read, compare and write under one lock, so that another setter's change
// between the look and now is neither lost nor undone. What can refuse the
// set comes first, the backup next; the attributes go right before the
// bytes, so that a set that fails on the way changes nothing.
void WriteUnderTheLock(const RecordServices& services, RecordFileFrame& frame,
                       const std::string& path, const SetRequest& request,
                       const std::function<void(const SettingsReport&)>& before_write,
                       SettingsReport& report) {
  ConfigFile file(services, frame, path, OpenMode::kOpenOrCreateUnshared);
  RemovedUnlessKept made(file);
  {
    const ExclusiveRecordLock lock(file);
    file.ReadConfigRecord(1);
    const bool record_changed = Compare(file.record, request.changes, file.Created(), report);
    const auto planned = file.ChangeAttributes(request.asked, true);
    report.attributes = Shown(services.files, planned.after);
    report.changed = *report.changed || record_changed || planned.Changed();
    if (record_changed && request.changes.backup && !file.Created()) {
      report.backup_file = JoinPath(DirectoryOf(report.file), file.BackUp());
    }
    if (record_changed && before_write) before_write(report);
    BeginCommit(services, frame);
    file.ChangeAttributes(request.asked, false);
    if (record_changed) file.WriteConfigRecord(1);
  }
  made.Keep();  // written and synced: the set has been made, whatever follows
  file.CloseConfigFile();
}
}  // namespace

SettingsReport SetRecord(const RecordServices& services, RecordFileFrame& frame,
                         const std::string& path, const SettingChanges& changes, bool check_only,
                         const std::function<void(const SettingsReport&)>& before_write) {
  const SetRequest request{changes, Resolved(services.files, changes.attributes), check_only};
  SettingsReport report;
  report.file = AbsolutePath(services.files, path);
  const bool attributes_changed = FirstLook(services, frame, path, request, report);
  const bool record_changes = *report.changed;
  report.changed = record_changes || attributes_changed;
  if (record_changes && !check_only) {
    report.changed = attributes_changed;
    WriteUnderTheLock(services, frame, path, request, before_write, report);
  }
  return report;
}

UnattendedOutcome RunUnattended(const RecordServices& services, RecordFileFrame& frame,
                                const std::string& path, const UnattendedRequest& request) {
  // Made before a set writes: once the record is on the disk, memory
  // running out can no longer fail the set.
  std::optional<std::string> output;
  const auto make_output = [&](const SettingsReport& report) {
    output = request.json   ? SettingsJson(report)
             : request.show ? SettingLines(report.settings)
                            : "";
  };
  const SettingsReport report = request.show ? ShowRecord(services, frame, path)
                                             : SetRecord(services, frame, path, request.changes,
                                                         request.check_only, make_output);
  if (!output) make_output(report);
  const bool differs = request.check_only && report.changed.value_or(false);
  return {std::move(*output), differs ? kExitDifference : kExitDone};
}
