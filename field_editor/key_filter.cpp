#include "field_editor/key_filter.h"

namespace {
bool Contains(const std::string& text, int code) {
  return text.find(static_cast<char>(code)) != std::string::npos;
}

bool AcceptsExtended(const FieldKind& kind, int scan_code) {
  if (Contains(kind.ExtendedKeys, scan_code)) return true;
  if (kind.ExtendedHigh == 0) return false;
  return scan_code >= kind.ExtendedLow && scan_code <= kind.ExtendedHigh;
}

bool AcceptsCharacter(const FieldKind& kind, int code) {
  if (Contains(kind.ExtraChars, code)) return true;
  if (kind.CharHigh == 0) return false;
  return code >= kind.CharLow && code <= kind.CharHigh;
}
}  // namespace

bool FilterKey(const FieldKind& kind, FieldRequest& key) {
  if (key.KeyExtended != kFalse) return AcceptsExtended(kind, key.KeyCode);
  if (!AcceptsCharacter(kind, key.KeyCode)) return false;
  // Decided on the code as typed; KeyCode keeps the lower-case code.
  if (kind.FoldUpper != kFalse && key.KeyCode > 96 && key.KeyCode < 123) {
    key.KeyText = std::string(1, static_cast<char>(key.KeyCode & 223));
  }
  return true;
}
