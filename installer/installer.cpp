/*
 * Runs the full-screen form: it reads the stored record, draws the fixed texts, then repeats a
 * pass over the fields until one is confirmed, and only then writes the record. Answers wait in
 * NewDataPath, NewDisplayMode and NewPrinterType, so the record takes none of them before Commit.
 * One request_ serves every field: EditField fills it, the editor leaves its result there, and a
 * caller must take ResultText or KeyCode before the next edit.
 */
#include "installer/installer.h"

#include <utility>

#include "installer/config_record.h"
#include "installer/form_layout.h"
#include "installer/form_record_frame.h"
#include "platform/console.h"
#include "platform/pc_keys.h"
#include "platform/program.h"
#include "platform/trailing_spaces.h"

using namespace form_layout;

Installer::Installer(ConsoleServices& console, const RecordServices& services, std::string path)
    : console_(console),
      services_(services),
      path_(std::move(path)),
      editor_(request_, kinds_, console) {}

ProgramStop Installer::Run() {
  StartProgram(console_);
  FormRecordFrame frame(console_);
  ConfigFile file(services_, frame, path_);
  file.ReadConfigRecord(1);
  InitFieldKinds(kinds_);
  DrawFixedForm();
  // A blank directory or an unconfirmed pass comes back false and starts again from the stored
  // values; nothing has been written by then.
  while (!DialoguePass(file)) {
  }
  return Commit(file);
}

void Installer::DrawFixedForm() {
  console_.ClearScreen();
  console_.MoveCursor(kTitleRow, kTitleColumn);
  console_.WriteText(kTitle);
  console_.EndLine();
  console_.WriteText(RepeatChar(kScreenWidth, '='));
  console_.MoveCursor(kInstructionRow, kTextColumn);
  for (std::size_t i = 0; i < std::size(kInstructions); ++i) {
    // MoveCursor has already placed the first line; the later ones must be brought to the text
    // column themselves.
    if (i > 0) console_.TabTo(kTextColumn);
    console_.WriteText(kInstructions[i]);
    console_.EndLine();
  }
}

void Installer::ShowStoredValues(ConfigFile& file) {
  const ConfigRecord& record = file.record;
  console_.MoveCursor(kDirectoryField.row, kTextColumn);
  console_.WriteText(kDataPrompt);
  console_.WriteGlyphs(record.Read(RecordField::DataPath));
  console_.EndLine();

  console_.MoveCursor(kResolutionField.row, kTextColumn);
  console_.WriteText(kDisplayPrompt);
  console_.WriteGlyphs(record.Read(RecordField::DisplayMode));

  // The row is printed in one run, and the cells match it because their columns come from the same
  // prompt lengths: the EPSON answer falls in column 48, the IBM answer in 57.
  const bool epson = StoredPrinterIsEpson(record.Read(RecordField::PrinterType));
  console_.MoveCursor(kEpsonCell.row, kTextColumn);
  console_.WriteText(kPrinterPrompt);
  console_.WriteText(epson ? "Y" : "N");
  console_.WriteText(kPrinterOr);
  console_.WriteText(epson ? "N" : "Y");
  console_.WriteText(kPrinterEnd);
  // The values printed anew go out whole, as on the first frame.
  for (const FieldPlace& place : {kDirectoryField, kResolutionField, kEpsonCell, kIbmCell}) {
    console_.screen().MarkPrinted(place.row, place.column, place.width);
  }
}

void Installer::EditField(FormField field, int kind, FieldPlace place, int toggle_mode) {
  // Entering a field, its value goes out whole, for a screen reader.
  console_.screen().MarkPrinted(place.row, place.column, place.width);
  request_.Kind = kind;
  request_.Column = place.column;
  request_.Row = place.row;
  request_.Width = place.width;
  if (toggle_mode != kFalse) request_.ToggleMode = toggle_mode;
  request_.CursorVisible = 1;
  // Told after request_ is filled and before the editor runs, because a watcher such as
  // LineDialogue takes the field's row, column and width from it to read what the field shows.
  if (watcher_ != nullptr) watcher_->Editing(field, request_);
  editor_();
}

bool Installer::DialoguePass(ConfigFile& file) {
  file.record.ApplyDefaults();
  ShowStoredValues(file);

  EditField(FormField::kDirectory, kTextKind, kDirectoryField, kFalse);
  if (IsBlankEntry(request_.ResultText)) return false;
  NewDataPath = NormaliseDataPath(request_.ResultText);

  NewDisplayMode = EditResolution();
  NewPrinterType = EditPrinter();

  console_.MoveCursor(kConfirmCell.row, kTextColumn);
  console_.WriteText(kConfirmLine);
  console_.EndLine();
  EditField(FormField::kConfirmation, kYesNoKind, kConfirmCell, kFalse);
  return request_.ResultText == "Y";
}

std::string Installer::EditResolution() {
  std::size_t index = 0;  // entry 1 of the list, at the start of every pass
  for (;;) {
    EditField(FormField::kResolution, kToggleKind, kResolutionField, kTrue);
    if (request_.KeyCode != pc_key::kSpace) break;
    // The count ignores the value on display, so the first space shows entry 2; after the last
    // entry the remainder brings it back to entry 1.
    index = (index + 1) % kResolutionList.size();
    console_.MoveCursor(kResolutionField.row, kResolutionField.column);
    console_.WriteText(kResolutionList[index]);
  }
  if (request_.KeyCode == pc_key::kEnter) return request_.ResultText;
  // Esc hands back its own character in toggle mode; the user confirms what
  // the field shows, so that is what is kept.
  return ShownText(kResolutionField);
}

// Reads the field back from the screen cells, from its column up to column + width - 1, and drops
// the spaces that fill out a short value.
std::string Installer::ShownText(FieldPlace place) {
  std::string text;
  for (int c = place.column; c < place.column + place.width; ++c) {
    text += static_cast<char>(console_.ReadCell(place.row, c));
  }
  return WithoutTrailingSpaces(std::move(text));
}

std::string Installer::EditPrinter() {
  EditField(FormField::kPrinter, kYesNoKind, kEpsonCell, kFalse);
  std::string printer(PrinterTypeForAnswer(request_.ResultText));
  if (request_.ResultText == "Y") {
    console_.MoveCursor(kIbmCell.row, kIbmCell.column);
    console_.WriteText("N");
    console_.EndLine();
    return printer;
  }
  // Only the EPSON cell is edited and the IBM cell mirrors it. Any answer but "Y" sets both, so
  // the row shows one Y and one N.
  for (const auto& [cell, answer] : {std::pair{kEpsonCell, "N"}, std::pair{kIbmCell, "Y"}}) {
    console_.MoveCursor(cell.row, cell.column);
    console_.WriteText(answer);
    console_.EndLine();
  }
  return printer;
}

ProgramStop Installer::Commit(ConfigFile& file) {
  ConfigRecord& record = file.record;
  record.AssignField(RecordField::DataPath, NewDataPath);
  record.AssignField(RecordField::DisplayMode, NewDisplayMode);
  record.AssignField(RecordField::PrinterType, NewPrinterType);
  file.WriteConfigRecord(1);
  // Cleared only once the write has returned, so that an error reported during it still appears on
  // the form.
  console_.ClearScreen();
  file.CloseConfigFile();
  return EndProgram(console_);
}
