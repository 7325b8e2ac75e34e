#pragma once

// Where the form puts its texts and fields. The texts stand from one left
// column; each field follows the words before it, so its column comes from
// their length.
#include <string_view>

#include "installer/config_record.h"

namespace form_layout {
// Where a field or answer cell stands on the form.
struct FieldPlace {
  int row;
  int column;
  int width;
};

constexpr int Length(std::string_view text) {
  return static_cast<int>(text.size());
}

inline constexpr int kScreenWidth = 80;
inline constexpr int kTitleRow = 2;
inline constexpr std::string_view kTitle = "--  KESTROVA CONFIGURATION INSTALLER  --";
// Centred: half its length left of the screen's middle.
inline constexpr int kTitleColumn = kScreenWidth / 2 - Length(kTitle) / 2;

// The column every line of the form below the rule starts in.
inline constexpr int kTextColumn = 10;
inline constexpr int kInstructionRow = 10;
inline constexpr std::string_view kInstructions[] = {
    "As requested below enter the drive and directory where",
    "KESTROVA data files will be located.  The",
    "format of the entry is X:\\XXXXX\\XXXXX",
};

inline constexpr std::string_view kDataPrompt = "Data files: ";
inline constexpr std::string_view kDisplayPrompt = "Enter display pixels (Space Bar to Toggle): ";
inline constexpr std::string_view kPrinterPrompt = "Does your printer use EPSON commands? ";
inline constexpr std::string_view kPrinterOr = " or IBM ";
inline constexpr std::string_view kPrinterEnd = " ?";
inline constexpr std::string_view kConfirmLine = "Are these correct? Y";

inline constexpr FieldPlace kDirectoryField = {14, kTextColumn + Length(kDataPrompt),
                                               static_cast<int>(FieldWidth(RecordField::DataPath))};
inline constexpr FieldPlace kResolutionField = {
    16, kTextColumn + Length(kDisplayPrompt),
    static_cast<int>(FieldWidth(RecordField::DisplayMode))};
inline constexpr FieldPlace kEpsonCell = {18, kTextColumn + Length(kPrinterPrompt), 1};
inline constexpr FieldPlace kIbmCell = {
    kEpsonCell.row, kEpsonCell.column + kEpsonCell.width + Length(kPrinterOr), 1};
// The confirmation's default answer is the last letter of its line.
inline constexpr FieldPlace kConfirmCell = {20, kTextColumn + Length(kConfirmLine) - 1, 1};
}  // namespace form_layout
