/*
 * Ties each prompt to the cell where its answer begins. Prompts start at column 10, so a field
 * stands at 10 plus the prompt's length: 10 + 12 = 22 for the directory. LineDialogue tells the
 * questions apart by row, so their rows must differ.
 */
#pragma once

// Where the form puts its texts and fields, for the form and for the same
// questions asked line by line.
#include <string_view>

#include "installer/config_record.h"
#include "installer/dialogue.h"

namespace form_layout {
inline constexpr std::string_view kTitle = "--  KESTROVA CONFIGURATION INSTALLER  --";
inline constexpr std::string_view kInstructions[] = {
    "As requested below enter the drive and directory where",
    "KESTROVA data files will be located.  The",
    "format of the entry is X:\\XXXXX\\XXXXX",
};
inline constexpr std::string_view kDataPrompt = "Data files: ";
inline constexpr std::string_view kDisplayPrompt = "Enter display pixels (Space Bar to Toggle): ";
inline constexpr std::string_view kPrinterPrompt = "Does your printer use EPSON commands? ";
// The closing Y is the preset answer, at 10 + 19 = 29; LineDialogue::Prompt cuts it off.
inline constexpr std::string_view kConfirmLine = "Are these correct? Y";
using FieldPlace = Installer::FieldPlace;
inline constexpr FieldPlace kDirectoryField = {14, 22,
                                               static_cast<int>(FieldWidth(RecordField::DataPath))};
inline constexpr FieldPlace kResolutionField = {
    16, 54, static_cast<int>(FieldWidth(RecordField::DisplayMode))};
inline constexpr FieldPlace kEpsonCell = {18, 48, 1};
// The EPSON cell and the 8 characters of " or IBM " come before it: 48 + 1 + 8 = 57.
inline constexpr FieldPlace kIbmCell = {18, 57, 1};
inline constexpr FieldPlace kConfirmCell = {20, 29, 1};
}  // namespace form_layout
