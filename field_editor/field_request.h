#pragma once

#include <array>
#include <string>

inline constexpr int kTrue = -1;
inline constexpr int kFalse = 0;

// The block through which a caller asks for one field to be edited and
// learns the result. Truth values are -1 and 0; any non-zero value is true.
struct FieldRequest {
  // Inputs, set before each call.
  int Kind = 0;
  int Row = 1;
  int Column = 1;
  int Width = 1;
  int CursorVisible = 0;
  int ToggleMode = kFalse;
  // Results.
  std::string ResultText;
  std::string KeyText;
  int KeyCode = 0;
  int KeyExtended = kFalse;
};

// Which keys a kind of field takes: data, read by the key filter.
struct FieldKind {
  std::string ExtendedKeys;  // scan codes, one per character
  int ExtendedHigh = 0;      // 0: no range of extended keys
  int ExtendedLow = 0;
  std::string ExtraChars;  // ordinary characters taken whatever the range says
  int CharHigh = 0;        // 0: no range of ordinary characters
  int CharLow = 0;
  int FoldUpper = kFalse;
};

inline constexpr int kFieldKindCount = 11;
using FieldKindTable = std::array<FieldKind, kFieldKindCount>;

// The entry for a kind number; a number outside the table gets an empty
// entry, which takes no key at all.
const FieldKind& KindEntry(const FieldKindTable& table, int kind);
