#pragma once

// Show, set and check the record without the form: the same file, the same
// rules, the same commit, and no terminal.
#include <functional>
#include <optional>
#include <string>

#include "installer/config_record.h"
#include "installer/record_attributes.h"
#include "installer/record_file_frame.h"
#include "installer/settings_output.h"
#include "platform/exit_status.h"

// The texts a set stores, each already through the record's rules; a
// setting not named keeps its stored value. The owner, group and mode
// asked for the record go with them.
struct SettingChanges : Settings<std::optional<std::string>> {
  AttributeRequest attributes;
  // A copy of the file as it was, beside it, before a set changes its bytes.
  bool backup = false;
};

// Ends the program with the Unix line instead of a report on a screen; a
// wait or a copy cut short by a termination signal ends the run by it, and
// by Ctrl+C as an interruption.
class CommandLineRecordFrame : public RecordFileFrame {
 public:
  explicit CommandLineRecordFrame(Interrupts* interrupts = nullptr) : interrupts_(interrupts) {}
  [[noreturn]] void ErrorReport(const Failure& failure) override;
  void Interrupted() override;

 private:
  Interrupts* interrupts_;
};

// The record as the form would show it; never creates or changes the file.
SettingsReport ShowRecord(const RecordServices& services, RecordFileFrame& frame,
                          const std::string& path);
// Read, compare and write under the record lock; writes nothing when the
// record already holds the values. The attributes asked are given to the
// open record before its bytes are written (a new record has them before
// it has any), and a difference in them is a change too. With check_only
// the file is only read. An owner or group the system does not know stops
// the set as a usage error, before anything is opened.
// before_write, when given, sees the report right before the record is
// written, so that what the command prints can be made while a shortage
// of memory still fails the set. A set that fails takes away the file it
// made.
SettingsReport SetRecord(const RecordServices& services, RecordFileFrame& frame,
                         const std::string& path, const SettingChanges& changes, bool check_only,
                         const std::function<void(const SettingsReport&)>& before_write = {});

// What a run without the form asks: the record shown, or the changes set
// (or only checked), printed as lines or as JSON.
struct UnattendedRequest {
  bool show = false;
  bool check_only = false;
  bool json = false;
  SettingChanges changes;
};

// What the run prints on standard output and the status it ends with then.
struct UnattendedOutcome {
  std::string output;
  int exit_status = kExitDone;
};

UnattendedOutcome RunUnattended(const RecordServices& services, RecordFileFrame& frame,
                                const std::string& path, const UnattendedRequest& request);

ShownSettings SettingsAsShown(const ConfigRecord& record);
// The path with its directory resolved, for a script to find the file again.
std::string AbsolutePath(FileSystem& files, const std::string& path);
