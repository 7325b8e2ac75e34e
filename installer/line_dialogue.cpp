#include "installer/line_dialogue.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "field_editor/key_filter.h"
#include "installer/form_layout.h"
#include "installer/record_rules.h"
#include "installer/run_dialogue.h"
#include "installer/settings_output.h"
#include "installer/unattended.h"
#include "platform/console.h"
#include "platform/interrupts.h"
#include "platform/pc_keys.h"
#include "platform/trailing_spaces.h"
#include "platform/utf8.h"

namespace {
using namespace form_layout;
using Question = LineDialogue::Question;

// A screen reader's line and an old terminal's: no line is longer.
constexpr std::size_t kLineWidth = 79;

constexpr std::string_view kKeepsShown = "Enter alone keeps the value shown in brackets.";
constexpr std::string_view kNothingWritten = "nothing was written";

// The text in lines of at most kLineWidth columns, broken at spaces where
// it can be; every line ends with a newline.
std::string Wrapped(std::string_view text, std::size_t width = kLineWidth) {
  std::string out;
  while (text.size() > width) {
    std::size_t cut = text.rfind(' ', width);
    const bool at_space = cut != std::string_view::npos && cut > 0;
    if (!at_space) cut = width;
    out += text.substr(0, cut);
    out += '\n';
    text.remove_prefix(at_space ? cut + 1 : cut);
  }
  out += text;
  out += '\n';
  return out;
}

// The names of the printable ASCII characters that are no letter or digit,
// from the space (32) on, for a listener who must hear which one it was.
constexpr std::string_view kPunctuationNames[] = {"the space",
                                                  "the exclamation mark",
                                                  "the double quote",
                                                  "the number sign",
                                                  "the dollar sign",
                                                  "the percent sign",
                                                  "the ampersand",
                                                  "the apostrophe",
                                                  "the left parenthesis",
                                                  "the right parenthesis",
                                                  "the asterisk",
                                                  "the plus sign",
                                                  "the comma",
                                                  "the hyphen",
                                                  "the full stop",
                                                  "the slash"};
constexpr std::string_view kMorePunctuationNames[] = {
    "the colon",       "the semicolon",         "the less-than sign",
    "the equals sign", "the greater-than sign", "the question mark",
    "the at sign"};
constexpr std::string_view kBracketNames[] = {"the left square bracket",  "the backslash",
                                              "the right square bracket", "the caret",
                                              "the underscore",           "the grave accent"};
constexpr std::string_view kBraceNames[] = {"the left brace", "the vertical bar", "the right brace",
                                            "the tilde"};

// At least `digits` hexadecimal digits, in capitals.
std::string Hex(char32_t value, int digits) {
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  std::string text;
  for (int i = 0; i < digits || value != 0; ++i) {
    text.insert(text.begin(), kDigits[value & 15]);
    value >>= 4;
  }
  return text;
}

std::string HexByte(unsigned char c) {
  return "0x" + Hex(c, 2);
}

std::string AsciiName(unsigned char c) {
  if (c >= '0' && c <= '9') return std::string("the digit ") + static_cast<char>(c);
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
    return std::string("the letter ") + static_cast<char>(c);
  }
  if (c >= ' ' && c <= '/') return std::string(kPunctuationNames[c - ' ']);
  if (c >= ':' && c <= '@') return std::string(kMorePunctuationNames[c - ':']);
  if (c >= '[' && c <= '`') return std::string(kBracketNames[c - '[']);
  if (c >= '{' && c <= '~') return std::string(kBraceNames[c - '{']);
  if (c == '\t') return "the tab";
  if (c == 0x1B) return "the escape character";
  return "the control character " + HexByte(c);
}

// The name of the character that starts the text, and how many bytes it
// takes: a character of UTF-8 by its number, a byte that is none by its value.
std::pair<std::string, std::size_t> CharacterName(std::string_view text) {
  const auto c = static_cast<unsigned char>(text[0]);
  if (c < 0x80) return {AsciiName(c), 1};
  const Utf8Character character = Utf8Front(text);
  if (character.status == Utf8Character::Status::kValid) {
    const char* kind =
        character.code_point < 0xA0 ? "the control character U+" : "the character U+";
    return {kind + Hex(character.code_point, 4), character.length};
  }
  return {"the byte " + HexByte(c), 1};
}

// "a", "a and b", "a, b and c".
std::string Listed(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 < names.size() ? ", " : " and ";
    text += names[i];
  }
  return text;
}

// Each character of the line the test refuses, named once, in order.
template <typename Takes>
std::string RefusedCharacters(std::string_view line, Takes takes) {
  std::vector<std::string> names;
  for (std::size_t at = 0; at < line.size();) {
    const auto c = static_cast<unsigned char>(line[at]);
    if (c < 0x80 && takes(c)) {
      ++at;
      continue;
    }
    auto [name, length] = CharacterName(line.substr(at));
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    at += length;
  }
  if (names.empty()) return "";
  return "Not taken: " + Listed(names) + ". ";
}

// What the form's field of this kind takes as a typed character. The
// editing keys (Enter, Backspace, Esc) act before any filter on the form,
// so a line that holds them holds no such character.
bool FieldTakes(int kind, unsigned char c) {
  if (c < pc_key::kSpace) return false;
  return FilterKey(KindEntry(FormKinds(), kind), c, false).has_value();
}

std::string DirectoryRefusal(const AnswerLine& line) {
  std::string refusal =
      RefusedCharacters(line.text, [](unsigned char c) { return FieldTakes(kTextKind, c); });
  if (line.cut || line.text.size() > kDataPathWidth) {
    refusal += "The answer is longer than " + std::to_string(kDataPathWidth) + " characters. ";
  }
  if (refusal.empty()) return "";
  return refusal + "Data files takes letters, the colon, the space, the square brackets, " +
         "the backslash, the caret, the underscore and the grave accent, at most " +
         std::to_string(kDataPathWidth) + " characters.";
}

std::string DisplayRefusal(const AnswerLine& line) {
  std::string refusal =
      RefusedCharacters(line.text, [](unsigned char c) { return FieldTakes(kToggleKind, c); });
  if (line.cut) refusal += "The answer is too long. ";
  if (refusal.empty()) return "";
  std::string list;
  for (std::size_t i = 0; i < kResolutionList.size(); ++i) {
    list += (i == 0 ? "" : i + 1 < kResolutionList.size() ? ", " : " and ");
    list += kResolutionList[i];
  }
  return refusal + "Type spaces only: each space steps to the next of " + list +
         ". Enter alone takes the value shown.";
}

std::string YesNoRefusal(const AnswerLine& line, std::string_view meaning) {
  std::string refusal =
      RefusedCharacters(line.text, [](unsigned char c) { return FieldTakes(kYesNoKind, c); });
  if (refusal.empty() && line.text.size() > 1) refusal = "One letter only. ";
  if (refusal.empty()) return "";
  return refusal + std::string(meaning);
}

// Why the field would not take the line, or empty.
std::string WhyNotTaken(Question question, const AnswerLine& line) {
  switch (question) {
    case Question::kDirectory:
      return DirectoryRefusal(line);
    case Question::kDisplay:
      return DisplayRefusal(line);
    case Question::kPrinter:
      return YesNoRefusal(line,
                          "Answer Y for EPSON or N for IBM, in either case; Enter alone keeps "
                          "the answer shown.");
    case Question::kConfirmation:
      return YesNoRefusal(line,
                          "Answer Y to write the record or N to start over, in either case; "
                          "Enter alone is Y.");
    case Question::kNone:
      break;
  }
  return "";
}

// What a field shows, as the editor takes it: without trailing spaces.
std::string FieldText(const Screen& screen, FieldPlace place) {
  return WithoutTrailingSpaces(screen.RowText(place.row).substr(
      static_cast<std::size_t>(place.column - 1), static_cast<std::size_t>(place.width)));
}
}  // namespace

LineDialogue::LineDialogue(LineConsole& lines, Interrupts& interrupts)
    : lines_(lines), interrupts_(interrupts) {}

KeyEvent LineDialogue::TakeKey() {
  if (keys_.empty()) return KeyEvent::None();
  const PcKey key = keys_.front();
  keys_.pop_front();
  return KeyEvent::Key(key);
}

void LineDialogue::WaitForInput(std::optional<std::chrono::milliseconds> /*timeout*/) {
  if (!keys_.empty() || screen_ == nullptr) return;
  const Question question = AskedNow();
  Introduce(question);
  for (;;) {
    lines_.Write(Prompt(question));
    const std::optional<AnswerLine> line = lines_.ReadLine();
    if (!line) EndWithoutAnswer();
    // Nothing has echoed the answer, or its end: the log goes on below.
    if (!lines_.Echoes()) lines_.Write("\n");
    const std::string refusal = WhyNotTaken(question, *line);
    if (refusal.empty()) {
      Type(question, line->text);
      last_asked_ = question;
      return;
    }
    lines_.RingBell();
    lines_.Write(Wrapped(refusal));
  }
}

// The field the form's editor waits in, by the row its cursor stands on.
Question LineDialogue::AskedNow() const {
  const int row = screen_->CursorRow();
  if (row == kDirectoryField.row) return Question::kDirectory;
  if (row == kResolutionField.row) return Question::kDisplay;
  if (row == kEpsonCell.row) return Question::kPrinter;
  if (row == kConfirmCell.row) return Question::kConfirmation;
  return Question::kNone;
}

void LineDialogue::Introduce(Question question) {
  if (last_asked_ == Question::kNone) {
    std::string start = std::string(kTitle) + "\n\n";
    for (const std::string_view line : kInstructions) start += std::string(line) + "\n";
    lines_.Write(start + "\n" + std::string(kKeepsShown) + "\n\n");
  }
  if (question == Question::kDirectory && last_asked_ == Question::kDirectory) {
    lines_.Write(Wrapped("The entry was blank: starting over with the stored values."));
  }
  if (question == Question::kDirectory && last_asked_ == Question::kConfirmation) {
    lines_.Write(Wrapped("Starting over with the stored values."));
  }
  if (question == Question::kConfirmation) ShowValuesToStore();
}

// What the commit will store, from what the fields show as the form's own
// steps leave them.
void LineDialogue::ShowValuesToStore() {
  ConfigRecord record;
  record.AssignField(RecordField::DataPath,
                     NormaliseDataPath(FieldText(*screen_, kDirectoryField)));
  record.AssignField(RecordField::DisplayMode, FieldText(*screen_, kResolutionField));
  record.AssignField(RecordField::PrinterType,
                     PrinterTypeForAnswer(FieldText(*screen_, kEpsonCell)));
  const ShownSettings shown = SettingsAsShown(record);
  lines_.Write("\nTo be stored:\n" + Wrapped("  Data files: " + EscapedForLine(shown.data_dir)) +
               Wrapped("  Display pixels: " + EscapedForLine(shown.display)) +
               Wrapped("  Printer commands: " + EscapedForLine(shown.printer)));
}

std::string LineDialogue::Prompt(Question question) const {
  std::string text;
  std::string value;
  switch (question) {
    case Question::kDirectory:
      text = kDataPrompt;
      value = FieldText(*screen_, kDirectoryField);
      break;
    case Question::kDisplay:
      text = kDisplayPrompt;
      value = FieldText(*screen_, kResolutionField);
      break;
    case Question::kPrinter:
      text = std::string(kPrinterPrompt) + "Y or IBM N ? ";
      value = FieldText(*screen_, kEpsonCell);
      break;
    case Question::kConfirmation:
      text = kConfirmLine.substr(0, kConfirmLine.size() - 1);
      value = FieldText(*screen_, kConfirmCell);
      break;
    case Question::kNone:
      break;
  }
  // The value came from the file: no byte of it may act on the terminal.
  // The last line keeps a column for the space before the answer.
  std::string prompt = Wrapped(text + "[" + EscapedForLine(value) + "]", kLineWidth - 1);
  prompt.back() = ' ';
  return prompt;
}

// The answer as the form's user would type it: an empty line is Enter on
// the value shown; a directory replaces the whole field; each space steps
// the display once and the question comes again.
void LineDialogue::Type(Question question, const std::string& answer) {
  if (question == Question::kDisplay && !answer.empty()) {
    for (std::size_t i = 0; i < answer.size(); ++i) keys_.push_back(pc_key::Character(' '));
    return;
  }
  if (question == Question::kDirectory && !answer.empty()) {
    keys_.push_back(pc_key::Extended(pc_key::kDelete));
  }
  for (const char c : answer) keys_.push_back(pc_key::Character(static_cast<unsigned char>(c)));
  keys_.push_back(pc_key::Character(pc_key::kEnter));
}

void LineDialogue::EndWithoutAnswer() {
  lines_.Write("\n");  // the question's line stays open, ended by nothing
  if (const int signal_number = interrupts_.TerminationSignal()) {
    throw ProgramStop{SignalExitStatus(signal_number), signal_number, {}};
  }
  if (interrupts_.BreakPending()) {
    throw ProgramStop{kExitInterrupted, 0, "interrupted; " + std::string(kNothingWritten)};
  }
  throw ProgramStop{kExitError, 0, "end of input; " + std::string(kNothingWritten)};
}

ProgramStop LineDialogue::Ended(ProgramStop stop, const std::string& shown_path) {
  if (stop.signal_number != 0) return stop;
  if (stop.exit_status == kExitDone) {
    lines_.Write(Wrapped("The record was written to " + WithoutControlBytes(shown_path) + "."));
  } else if (stop.exit_status == kExitInterrupted && stop.message.empty()) {
    stop.message = "interrupted; " + std::string(kNothingWritten);
  } else if (stop.exit_status == kExitError && screen_ != nullptr) {
    // The form's report, where the form left it: the row of the cursor.
    const std::string report = WithoutTrailingSpaces(screen_->RowText(screen_->CursorRow()));
    if (report.starts_with("Error ")) lines_.Write(Wrapped(report));
  }
  return stop;
}

ProgramStop RunLineDialogue(LineConsole& lines, const RecordServices& services,
                            const std::string& path) {
  LineDialogue dialogue(lines, services.interrupts);
  ConsoleServices console(dialogue, services.clock, services.interrupts);
  dialogue.Show(console.screen());
  ProgramStop stop;
  try {
    stop = RunDialogue(console, services, path);
  } catch (const ProgramStop& thrown) {
    stop = thrown;
  }
  return dialogue.Ended(stop, AbsolutePath(services.files, path));
}
