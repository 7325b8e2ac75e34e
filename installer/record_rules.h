#pragma once

// The rules that decide what the record may hold and how an entry is stored,
// one code for both roads: the form and the command line without a terminal.
#include <array>
#include <string>
#include <string_view>

#include "field_editor/field_request.h"
#include "installer/config_record.h"

inline constexpr std::string_view kConfigFileName = "CONFIG.KST";

enum FieldKindNumber { kTextKind = 1, kYesNoKind = 2, kToggleKind = 3 };

inline constexpr std::size_t kDataPathWidth = FieldWidth(RecordField::DataPath);
inline constexpr std::array<std::string_view, 6> kResolutionList = {
    "640x200", "640x350", "640x480", "720x348", "720x350", "720x400"};

void InitFieldKinds(FieldKindTable& kinds);
// The kinds as InitFieldKinds fills them, for what checks a value without
// a form of its own.
const FieldKindTable& FormKinds();

// The characters the directory field takes, in words, for a message.
std::string_view DirectoryCharactersInWords();

// Empty, one space or thirty spaces: the form shows the stored value again.
bool IsBlankEntry(std::string_view entry);
// Cut at the first space, then end in "\" unless it ends in "\" or "/".
std::string NormaliseDataPath(std::string_view entry);

// The printer line shows Y for EPSON only when the field is exactly "EPSON".
bool StoredPrinterIsEpson(std::string_view stored);
// What the printer answer cell's "Y" or anything else stores.
std::string_view PrinterTypeForAnswer(std::string_view answer);

// Why a value given without the form was refused.
enum class Refusal { kNone, kTooLong, kCharacter, kBlank, kNotListed };

struct StoredValue {
  std::string text;  // as the commit would store it
  Refusal refusal = Refusal::kNone;
  std::size_t refused_at = 0;  // for kCharacter: the first character refused
  bool accepted() const { return refusal == Refusal::kNone; }
};

// The directory field typed with these characters and ended with Enter: each
// character passes the text kind's filter (and its folding) or is refused.
StoredValue DataPathFromEntry(std::string_view entry);
// One of the resolution list's texts, exactly.
StoredValue DisplayModeFromEntry(std::string_view entry);
// EPSON or IBM in any case, stored as the printer answer would store it.
StoredValue PrinterTypeFromEntry(std::string_view entry);
