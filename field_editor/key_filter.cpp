/*
 * Accepts a key that is listed explicitly or lies in the kind's inclusive range, with separate
 * lists and ranges for extended keys and characters.
 */
#include "field_editor/key_filter.h"

namespace {
bool Contains(const std::string& text, int code) {
  return text.find(static_cast<char>(code)) != std::string::npos;
}

bool AcceptsExtended(const FieldKind& kind, int scan_code) {
  if (Contains(kind.ExtendedKeys, scan_code)) return true;
  // Without this test a range of 0 to 0 would accept code 0.
  if (kind.ExtendedHigh == 0) return false;
  return scan_code >= kind.ExtendedLow && scan_code <= kind.ExtendedHigh;
}

bool AcceptsCharacter(const FieldKind& kind, int code) {
  if (Contains(kind.ExtraChars, code)) return true;
  if (kind.CharHigh == 0) return false;
  return code >= kind.CharLow && code <= kind.CharHigh;
}
}  // namespace

std::optional<char> FilterKey(const FieldKind& kind, int code, bool extended) {
  const auto shown = static_cast<char>(code);
  if (extended) return AcceptsExtended(kind, code) ? std::optional(shown) : std::nullopt;
  // Tested before folding: a range of 65 to 90 refuses 'a' (97) unless ExtraChars lists it.
  if (!AcceptsCharacter(kind, code)) return std::nullopt;
  // Decided on the code as typed; the caller keeps the lower-case code.
  if (kind.FoldUpper != kFalse && code > 96 && code < 123) return static_cast<char>(code & 223);
  return shown;
}
