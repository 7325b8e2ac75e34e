#include "installer/line_dialogue.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "field_editor/key_filter.h"
#include "installer/form_layout.h"
#include "installer/record_rules.h"
#include "installer/run_dialogue.h"
#include "installer/settings_output.h"
#include "installer/shown_bytes.h"
#include "installer/unattended.h"
#include "platform/console.h"
#include "platform/interrupts.h"
#include "platform/pc_keys.h"
#include "platform/trailing_spaces.h"
#include "platform/utf8.h"

namespace {
using namespace form_layout;

constexpr std::string_view kKeepsShown = "Enter alone keeps the value shown in brackets.";
constexpr std::string_view kNothingWritten = "nothing was written";

bool IsContinuationByte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Where a line of at most `width` bytes ends when no space can end it: never
// inside a \xNN, nor inside a character of UTF-8.
std::size_t HardCut(std::string_view text, std::size_t width) {
  std::size_t cut = width;
  for (std::size_t back = 1; back <= 3 && back <= cut; ++back) {
    if (text.substr(cut - back, 2) == "\\x") {
      cut -= back;
      break;
    }
  }
  while (cut > 0 && IsContinuationByte(text[cut])) --cut;
  return cut > 0 ? cut : width;
}

// The text in lines of at most `width` columns, broken at spaces where it
// can be; every line ends with a newline.
std::string WrappedTo(std::string_view text, std::size_t width) {
  std::string out;
  while (text.size() > width) {
    std::size_t cut = text.rfind(' ', width);
    const bool at_space = cut != std::string_view::npos && cut > 0;
    if (!at_space) cut = HardCut(text, width);
    out += text.substr(0, cut);
    out += '\n';
    text.remove_prefix(at_space ? cut + 1 : cut);
  }
  out += text;
  out += '\n';
  return out;
}

// The columns of the last line of the text.
std::size_t OpenColumns(std::string_view text) {
  const std::size_t end = text.rfind('\n');
  return end == std::string_view::npos ? text.size() : text.size() - end - 1;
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

std::string HexByte(unsigned char c) {
  return "0x" + HexDigits(c, 2);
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
    return {kind + HexDigits(character.code_point, 4), character.length};
  }
  return {"the byte " + HexByte(c), 1};
}

std::string Listed(const std::vector<std::string>& names) {
  const std::vector<std::string_view> views(names.begin(), names.end());
  return JoinedAsList(views);
}

// The directory field's characters as the command line writes them, each
// mark named for a listener instead of shown.
std::string SpokenDirectoryCharacters() {
  std::vector<std::string> names = {"letters"};
  const std::string_view words = DirectoryCharactersInWords();
  for (std::size_t at = 0; at < words.size(); ++at) {
    const bool alone =
        (at == 0 || words[at - 1] == ' ') && (at + 1 == words.size() || words[at + 1] == ' ');
    if (alone) names.push_back(AsciiName(static_cast<unsigned char>(words[at])));
  }
  names.emplace_back("the space");
  return Listed(names);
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
  return refusal + "Data files takes " + SpokenDirectoryCharacters() + ", at most " +
         std::to_string(kDataPathWidth) + " characters.";
}

// The entry of the resolution list a display answer names: the value
// itself in either case, or its number in the list, spaces around it aside
// (a listener cannot hear them).
std::optional<std::size_t> ListedDisplay(std::string_view answer) {
  const std::size_t first = answer.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::nullopt;
  answer = answer.substr(first, answer.find_last_not_of(' ') - first + 1);
  std::string folded(answer);
  for (char& c : folded) {
    if (c == 'X') c = 'x';
  }
  for (std::size_t i = 0; i < kResolutionList.size(); ++i) {
    if (folded == kResolutionList[i] || folded == std::to_string(i + 1)) return i;
  }
  return std::nullopt;
}

std::string DisplayRefusal(const AnswerLine& line) {
  if (!line.cut && ListedDisplay(line.text)) return "";
  std::string refusal =
      RefusedCharacters(line.text, [](unsigned char c) { return FieldTakes(kToggleKind, c); });
  if (line.cut) refusal += "The answer is too long. ";
  if (refusal.empty()) return "";
  std::vector<std::string> list(kResolutionList.begin(), kResolutionList.end());
  // The form's steps count from the list's first entry in every pass,
  // whatever the field shows.
  return refusal + "Answer one of " + Listed(list) + ", or its number in that list, 1 to " +
         std::to_string(list.size()) + "; or spaces, each one step along the list counted from " +
         list.front() + " whatever is shown, so one space shows " + list[1] +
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
std::string WhyNotTaken(FormField field, const AnswerLine& line) {
  switch (field) {
    case FormField::kDirectory:
      return DirectoryRefusal(line);
    case FormField::kResolution:
      return DisplayRefusal(line);
    case FormField::kPrinter:
      return YesNoRefusal(line,
                          "Answer Y for EPSON or N for IBM, in either case; Enter alone keeps "
                          "the answer shown.");
    case FormField::kConfirmation:
      return YesNoRefusal(line,
                          "Answer Y to write the record or N to start over, in either case; "
                          "Enter alone is Y.");
  }
  return "";
}

// What a field shows, as the editor takes it: without trailing spaces.
std::string FieldText(const Screen& screen, FieldPlace place) {
  return WithoutTrailingSpaces(screen.RowText(place.row).substr(
      static_cast<std::size_t>(place.column - 1), static_cast<std::size_t>(place.width)));
}

// A row's words as the form shows them, without the spaces around them.
std::string RowWords(const Screen& screen, int row) {
  std::string text = WithoutTrailingSpaces(screen.RowText(row));
  text.erase(0, text.find_first_not_of(' '));
  return text;
}

std::size_t Index(FormField field) {
  return static_cast<std::size_t>(field);
}
}  // namespace

LineDialogue::LineDialogue(LineConsole& lines, Interrupts& interrupts, std::string_view shown_path)
    : lines_(lines),
      interrupts_(interrupts),
      written_words_(
          Wrapped("The record was written to " + WithoutControlBytes(shown_path) + ".")) {}

std::string LineDialogue::Wrapped(std::string_view text) const {
  return WrappedTo(text, lines_.LineWidth());
}

KeyEvent LineDialogue::TakeKey() {
  if (keys_.empty()) return KeyEvent::None();
  const PcKey key = keys_.front();
  keys_.pop_front();
  return KeyEvent::Key(key);
}

void LineDialogue::Editing(FormField field, const FieldRequest& request) {
  if (editing_ != field) display_answer_.reset();
  editing_ = field;
  places_[Index(field)] = FieldPlace{request.Row, request.Column, request.Width};
}

void LineDialogue::WaitForInput(std::optional<std::chrono::milliseconds> /*timeout*/) {
  if (!keys_.empty() || screen_ == nullptr || !editing_) return;
  if (StepTowardsDisplayAnswer()) return;
  const FormField field = *editing_;
  Introduce(field);
  for (;;) {
    const std::string prompt = Prompt(field);
    lines_.Write(prompt);
    const std::optional<AnswerLine> line = lines_.ReadLine();
    if (!line) EndWithoutAnswer();
    ShowAnswer(prompt, *line);
    const std::string refusal = WhyNotTaken(field, *line);
    if (refusal.empty()) {
      Type(field, line->text);
      last_asked_ = field;
      StepTowardsDisplayAnswer();
      return;
    }
    lines_.RingBell();
    lines_.Write(Wrapped(refusal));
  }
}

void LineDialogue::Introduce(FormField field) {
  if (!last_asked_) {
    std::string start = Wrapped(kTitle) + "\n";
    for (const std::string_view line : kInstructions) start += Wrapped(line);
    lines_.Write(start + "\n" + Wrapped(kKeepsShown) + "\n");
  }
  if (field == FormField::kDirectory && last_asked_ == FormField::kDirectory) {
    lines_.Write(Wrapped("The entry was blank: starting over with the stored values."));
  }
  if (field == FormField::kDirectory && last_asked_ == FormField::kConfirmation) {
    lines_.Write(Wrapped("Starting over with the stored values."));
  }
  if (field == FormField::kConfirmation) ShowValuesToStore();
}

// What the commit will store, from what the fields show as the form's own
// steps leave them.
void LineDialogue::ShowValuesToStore() {
  ConfigRecord record;
  record.AssignField(RecordField::DataPath, NormaliseDataPath(Shown(FormField::kDirectory)));
  record.AssignField(RecordField::DisplayMode, Shown(FormField::kResolution));
  record.AssignField(RecordField::PrinterType, PrinterTypeForAnswer(Shown(FormField::kPrinter)));
  const ShownSettings shown = SettingsAsShown(record);
  lines_.Write("\nTo be stored:\n" + Wrapped("  Data files: " + EscapedForLine(shown.data_dir)) +
               Wrapped("  Display pixels: " + EscapedForLine(shown.display)) +
               Wrapped("  Printer commands: " + EscapedForLine(shown.printer)));
}

// What the field shows now, where the form last edited it.
std::string LineDialogue::Shown(FormField field) const {
  const std::optional<FieldPlace>& place = places_[Index(field)];
  return place ? FieldText(*screen_, *place) : std::string();
}

std::string LineDialogue::Prompt(FormField field) const {
  std::string text;
  switch (field) {
    case FormField::kDirectory:
      text = kDataPrompt;
      break;
    case FormField::kResolution:
      text = kDisplayPrompt;
      break;
    case FormField::kPrinter:
      // The question with both answer cells, as its row reads.
      text = EscapedForLine(RowWords(*screen_, places_[Index(field)]->row)) + " ";
      break;
    case FormField::kConfirmation:
      text = kConfirmLine.substr(0, kConfirmLine.size() - 1);
      break;
  }
  // The value came from the file: no byte of it may act on the terminal.
  // The last line keeps a column for the space before the answer.
  std::string prompt =
      WrappedTo(text + "[" + EscapedForLine(Shown(field)) + "]", lines_.LineWidth() - 1);
  prompt.back() = ' ';
  return prompt;
}

// Nothing else shows the answer: it goes after its question (on a line of
// its own where it would not fit), its bytes never acting on a terminal.
void LineDialogue::ShowAnswer(const std::string& prompt, const AnswerLine& line) {
  switch (lines_.Echo()) {
    case AnswerEcho::kTerminal:
      return;
    case AnswerEcho::kLineEnd:
      lines_.Write("\n");
      return;
    case AnswerEcho::kWritten:
      break;
  }
  const std::string answer = WithoutControlBytes(line.text) + (line.cut ? "..." : "");
  if (OpenColumns(prompt) + answer.size() <= lines_.LineWidth()) {
    lines_.Write(answer + "\n");
  } else {
    lines_.Write("\n" + Wrapped(answer));
  }
}

// The answer as the form's user would type it: an empty line is Enter on
// the value shown; a directory replaces the whole field; each space steps
// the display once and the question comes again; a value of the list is
// stepped to, then taken.
void LineDialogue::Type(FormField field, const std::string& answer) {
  if (field == FormField::kResolution && !answer.empty()) {
    if (const std::optional<std::size_t> listed = ListedDisplay(answer)) {
      display_answer_ = kResolutionList[*listed];
      display_steps_ = 0;
      return;
    }
    for (std::size_t i = 0; i < answer.size(); ++i) keys_.push_back(pc_key::Character(' '));
    return;
  }
  if (field == FormField::kDirectory && !answer.empty()) {
    keys_.push_back(pc_key::Extended(pc_key::kDelete));
  }
  for (const char c : answer) keys_.push_back(pc_key::Character(static_cast<unsigned char>(c)));
  keys_.push_back(pc_key::Character(pc_key::kEnter));
}

// One key towards a listed display answer: Enter once the field shows it,
// else one press of the space bar, which the form answers by its own
// steps. The list is round in as many steps as it has entries.
bool LineDialogue::StepTowardsDisplayAnswer() {
  if (!display_answer_ || editing_ != FormField::kResolution) return false;
  if (Shown(FormField::kResolution) == *display_answer_) {
    display_answer_.reset();
    keys_.push_back(pc_key::Character(pc_key::kEnter));
    return true;
  }
  if (display_steps_ == kResolutionList.size()) {
    display_answer_.reset();
    return false;
  }
  ++display_steps_;
  keys_.push_back(pc_key::Character(' '));
  return true;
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

ProgramStop LineDialogue::Ended(ProgramStop stop) {
  if (stop.signal_number != 0) return stop;
  if (stop.exit_status == kExitDone) {
    lines_.Write(written_words_);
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
  LineDialogue dialogue(lines, services.interrupts, AbsolutePath(services.files, path));
  ConsoleServices console(dialogue, services.clock, services.interrupts);
  dialogue.Show(console.screen());
  ProgramStop stop;
  try {
    stop = RunDialogue(console, services, path, &dialogue);
  } catch (const ProgramStop& thrown) {
    stop = thrown;
  }
  return dialogue.Ended(stop);
}
