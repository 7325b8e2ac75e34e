#include "installer/unattended.h"

#include "installer/command_line_status.h"
#include "installer/record_rules.h"
#include "platform/program.h"
#include "platform/trailing_spaces.h"

namespace {
void ApplyChanges(ConfigRecord& record, const SettingChanges& changes) {
  for (const RecordField field : kRecordFields) {
    if (changes[field]) record.AssignField(field, *changes[field]);
  }
}

// Applies the changes to the record as read; true when its bytes differ.
bool Compare(ConfigRecord& record, const SettingChanges& changes, SettingsReport& report) {
  const ConfigRecord stored = record;
  record.ApplyDefaults();
  report.previous = SettingsAsShown(record);
  ApplyChanges(record, changes);
  report.settings = SettingsAsShown(record);
  return record.bytes != stored.bytes;
}

// On the way out of a set that failed, the file the set made goes again.
class RemovedUnlessKept {
 public:
  explicit RemovedUnlessKept(ConfigFile& file) : file_(file) {}
  ~RemovedUnlessKept() {
    if (!kept_) file_.RemoveCreatedFile();
  }
  RemovedUnlessKept(const RemovedUnlessKept&) = delete;
  RemovedUnlessKept& operator=(const RemovedUnlessKept&) = delete;
  void Keep() { kept_ = true; }

 private:
  ConfigFile& file_;
  bool kept_ = false;
};
}  // namespace

void CommandLineRecordFrame::ErrorReport(const Failure& failure) {
  throw ProgramStop{kExitError, 0, FailureText(failure)};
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
  file.CloseConfigFile();
  return report;
}

SettingsReport SetRecord(const RecordServices& services, RecordFileFrame& frame,
                         const std::string& path, const SettingChanges& changes, bool check_only,
                         const std::function<void(const SettingsReport&)>& before_write) {
  SettingsReport report;
  report.file = AbsolutePath(services.files, path);
  // First a look that needs no right to write: a set that changes nothing
  // succeeds on a read-only file, and a check never creates one.
  {
    ConfigFile file(services, frame, path, OpenMode::kExistingReadOnly);
    report.exists = file.Exists();  // as the command found it, before a set creates it
    file.ReadConfigRecord(1);
    report.changed = Compare(file.record, changes, report);
    file.CloseConfigFile();
  }
  if (!*report.changed || check_only) return report;
  // Then read, compare and write under one lock, so that another setter's
  // change between the look and now is neither lost nor undone.
  ConfigFile file(services, frame, path, OpenMode::kOpenOrCreate);
  RemovedUnlessKept made(file);
  {
    const ExclusiveRecordLock lock(file);
    file.ReadConfigRecord(1);
    report.changed = Compare(file.record, changes, report);
    if (*report.changed) {
      if (before_write) before_write(report);
      file.WriteConfigRecord(1);
    }
  }
  made.Keep();  // written and synced: the set has been made, whatever follows
  file.CloseConfigFile();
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
