#pragma once

#include <array>
#include <string>
#include <string_view>

#include "field_editor/field_editor.h"
#include "field_editor/field_request.h"
#include "installer/config_record.h"
#include "installer/field_watcher.h"
#include "installer/form_layout.h"
#include "installer/record_rules.h"
#include "platform/program.h"

class ConsoleServices;

// The one-screen dialogue: form, four fields, confirmation, commit.
class Installer {
 public:
  using FieldPlace = form_layout::FieldPlace;

  Installer(ConsoleServices& console, const RecordServices& services,
            std::string path = std::string(kConfigFileName));
  // Returns the end that EndProgram gives once the record is written; the
  // other ends (ErrorReport, BreakRequest, a signal) are thrown.
  [[nodiscard]] ProgramStop Run();
  // Told of each field before it is edited.
  void WatchFields(FieldWatcher& watcher) { watcher_ = &watcher; }

 private:
  void DrawFixedForm();
  // True when the user confirmed the values of this pass.
  bool DialoguePass(ConfigFile& file);
  void ShowStoredValues(ConfigFile& file);
  void EditField(FormField field, int kind, FieldPlace place, int toggle_mode);
  std::string EditResolution();
  std::string EditPrinter();
  std::string ShownText(FieldPlace place);
  ProgramStop Commit(ConfigFile& file);

  ConsoleServices& console_;
  RecordServices services_;
  std::string path_;
  FieldKindTable kinds_{};
  FieldRequest request_;
  FieldEditor editor_;
  FieldWatcher* watcher_ = nullptr;

  std::string NewDataPath;
  std::string NewDisplayMode;
  std::string NewPrinterType;
};
