#include "installer/unattended.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <filesystem>

#include "installer/record_rules.h"
#include "platform/program.h"

namespace {
std::string WithoutTrailingSpaces(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

void ApplyChanges(ConfigRecord& record, const SettingChanges& changes) {
  if (changes.data_path) record.AssignField(RecordField::DataPath, *changes.data_path);
  if (changes.display_mode) record.AssignField(RecordField::DisplayMode, *changes.display_mode);
  if (changes.printer_type) record.AssignField(RecordField::PrinterType, *changes.printer_type);
}

bool PathExists(const std::string& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0;
}
}  // namespace

void CommandLineFrame::ErrorReport(const Failure& failure) {
  throw ProgramStop{1, 0, FailureText(failure)};
}

ShownSettings SettingsAsShown(const ConfigRecord& record) {
  const bool epson = StoredPrinterIsEpson(record.Read(RecordField::PrinterType));
  return {WithoutTrailingSpaces(record.Read(RecordField::DataPath)),
          WithoutTrailingSpaces(record.Read(RecordField::DisplayMode)), epson ? "EPSON" : "IBM"};
}

std::string AbsolutePath(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::string directory =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  char resolved[PATH_MAX];
  if (realpath(directory.c_str(), resolved) == nullptr) {
    std::error_code ignored;
    return std::filesystem::absolute(path, ignored).string();
  }
  const std::string base = resolved;
  return base + (base.back() == '/' ? "" : "/") + name;
}

SettingsReport ShowRecord(FileSystem& files, ProgramFrame& frame, const std::string& path) {
  ConfigFile file(files, frame, path, OpenMode::kExistingReadOnly);
  SettingsReport report;
  report.file = AbsolutePath(path);
  report.exists = file.Exists();
  file.ReadConfigRecord(1);
  file.record.ApplyDefaults();
  report.settings = SettingsAsShown(file.record);
  file.CloseConfigFile();
  return report;
}

SettingsReport SetRecord(FileSystem& files, ProgramFrame& frame, const std::string& path,
                         const SettingChanges& changes, bool check_only) {
  SettingsReport report;
  report.file = AbsolutePath(path);
  // As the command found the file, before a set creates it.
  const bool existed = PathExists(path);
  ConfigFile file(files, frame, path,
                  check_only ? OpenMode::kExistingReadOnly : OpenMode::kOpenOrCreate);
  report.exists = check_only ? file.Exists() : existed;
  {
    // A check only reads: it needs no lock, and a read-only file could not
    // take one.
    std::optional<RecordLock> lock;
    if (!check_only) lock.emplace(file);
    file.ReadConfigRecord(1);
    const ConfigRecord stored = file.record;
    file.record.ApplyDefaults();
    report.previous = SettingsAsShown(file.record);
    ApplyChanges(file.record, changes);
    report.settings = SettingsAsShown(file.record);
    report.changed = file.record.bytes != stored.bytes;
    if (*report.changed && !check_only) file.WriteConfigRecord(1);
  }
  file.CloseConfigFile();
  return report;
}
