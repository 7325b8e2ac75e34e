/*
 * Decides which entries the record accepts and the text each is stored as. A directory entry
 * passes the text kind's filter character by character, is checked for blankness and is then
 * normalised; display and printer entries are matched against fixed texts. A refusal travels back
 * inside the StoredValue, with empty text, and nothing is thrown for it.
 */
#include "installer/record_rules.h"

#include <algorithm>
#include <cctype>

#include "field_editor/key_filter.h"
#include "platform/pc_keys.h"

namespace {

// On the form these keys edit the field before any filter sees them, so no
// entry can hold them as text.
bool IsEditingKey(int code) {
  return code == pc_key::kEnter || code == pc_key::kBackspace || code == pc_key::kEsc;
}

// The directory field typed with these characters: the text it shows, or the
// first character the filter refuses.
StoredValue TypedText(std::string_view entry) {
  const FieldKind& text_kind = KindEntry(FormKinds(), kTextKind);
  StoredValue typed;
  for (std::size_t i = 0; i < entry.size(); ++i) {
    // Without the cast a byte from 0x80 up could become a negative key code where char is signed.
    const int code = static_cast<unsigned char>(entry[i]);
    const std::optional<char> shown =
        IsEditingKey(code) ? std::nullopt : FilterKey(text_kind, code, false);
    if (!shown) return {"", Refusal::kCharacter, i};
    typed.text += *shown;
  }
  return typed;
}

std::string Upper(std::string_view text) {
  std::string upper(text);
  // The lambda takes unsigned char because std::toupper is undefined for negative values other
  // than EOF.
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return upper;
}
}  // namespace

const FieldKindTable& FormKinds() {
  // Filled once, on the first call; later calls share the same table.
  static const FieldKindTable kinds = [] {
    FieldKindTable table{};
    InitFieldKinds(table);
    return table;
  }();
  return kinds;
}

void InitFieldKinds(FieldKindTable& kinds) {
  FieldKind& text = kinds[kTextKind];
  text.ExtendedKeys = {pc_key::kRight, pc_key::kLeft, pc_key::kEnd, pc_key::kDelete};
  text.ExtraChars = std::string{':', ' ', 27};
  // In ASCII, 65 to 122 runs from "A" to "z" and so takes in the six signs between the two cases,
  // the backslash among them; digits, the dot and the slash lie outside it.
  text.CharHigh = 122;
  text.CharLow = 65;
  text.FoldUpper = kTrue;

  FieldKind& yes_no = kinds[kYesNoKind];
  yes_no.ExtraChars = "yYnN";
  yes_no.FoldUpper = kTrue;

  FieldKind& toggle = kinds[kToggleKind];
  toggle.ExtraChars = " ";
  toggle.FoldUpper = kFalse;
}

bool IsBlankEntry(std::string_view entry) {
  return entry.empty() || entry == " " || entry == std::string(kDataPathWidth, ' ');
}

std::string NormaliseDataPath(std::string_view entry) {
  // With no space, find gives npos and the whole entry is kept. "C:\KST OLD" is cut to "C:\KST"
  // and becomes "C:\KST\".
  std::string path(entry.substr(0, entry.find(' ')));
  if (path.empty() || (path.back() != '\\' && path.back() != '/')) path += '\\';
  return path;
}

bool StoredPrinterIsEpson(std::string_view stored) {
  return stored == kEpsonPrinter;
}

std::string_view PrinterTypeForAnswer(std::string_view answer) {
  // Only a capital "Y" matches; "y" or an empty answer gives IBM.
  return answer == "Y" ? kEpsonPrinter : kIbmPrinter;
}

StoredValue DataPathFromEntry(std::string_view entry) {
  if (entry.size() > kDataPathWidth) return {"", Refusal::kTooLong};
  StoredValue typed = TypedText(entry);
  if (!typed.accepted()) return typed;
  // Has to come before normalising, which would turn a blank entry into "\".
  if (IsBlankEntry(typed.text)) return {"", Refusal::kBlank};
  return {NormaliseDataPath(typed.text)};
}

StoredValue DisplayModeFromEntry(std::string_view entry) {
  const bool listed =
      std::find(kResolutionList.begin(), kResolutionList.end(), entry) != kResolutionList.end();
  if (!listed) return {"", Refusal::kNotListed};
  return {std::string(entry)};
}

StoredValue PrinterTypeFromEntry(std::string_view entry) {
  // The printer question asks "EPSON? Y or IBM N", so each name is that answer.
  const std::string name = Upper(entry);
  if (name == kEpsonPrinter) return {std::string(PrinterTypeForAnswer("Y"))};
  if (name == kIbmPrinter) return {std::string(PrinterTypeForAnswer("N"))};
  return {"", Refusal::kNotListed};
}

// Written by hand from the range and extra characters in InitFieldKinds, so a change there needs
// one here.
std::string_view DirectoryCharactersInWords() {
  return "letters, the colon, the space, the square brackets, the backslash, the caret, the "
         "underscore and the grave accent";
}
