#pragma once

#include <cctype>
#include <string>
#include <utility>
#include <vector>

// What the tests expect of the form and the record, written once.

// The 42 bytes of a record: each text left-justified in its field, filled
// with spaces.
inline std::string RecordBytes(const std::string& path, const std::string& mode,
                               const std::string& printer) {
  auto fit = [](std::string text, std::size_t width) {
    text.resize(width, ' ');
    return text;
  };
  return fit(path, 30) + fit(mode, 7) + fit(printer, 5);
}

// The form of a new installation, row by row, all 80 cells of each row.
inline std::vector<std::pair<int, std::string>> NewInstallationRows() {
  auto row = [](std::string text) {
    text.resize(80, ' ');
    return text;
  };
  return {
      {1, row("")},
      {2, row(std::string(19, ' ') + "--  KESTROVA CONFIGURATION INSTALLER  --")},
      {3, std::string(80, '=')},
      {10, row("         As requested below enter the drive and directory where")},
      {11, row("         KESTROVA data files will be located.  The")},
      {12, row("         format of the entry is X:\\XXXXX\\XXXXX")},
      {14, row("         Data files: A:\\")},
      {16, row("         Enter display pixels (Space Bar to Toggle): 640x200")},
      {18, row("         Does your printer use EPSON commands? Y or IBM N ?")},
      {20, row("")},
  };
}

// A test name from any text: what is no letter or digit becomes '_'.
inline std::string TestNameFrom(std::string text) {
  for (char& c : text) c = std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
  return text;
}
