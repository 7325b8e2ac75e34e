#pragma once

// The keys of the PC keyboard as the program sees them: an ordinary key is
// its character code; an extended key (cursor, editing and function keys),
// which the keyboard reports as a zero byte followed by its scan code, is
// known by that scan code.
struct PcKey {
  int code = 0;           // 0 to 255: the character code, or the scan code
  bool extended = false;  // an extended key, known by its scan code

  bool operator==(const PcKey&) const = default;
};

namespace pc_key {
inline constexpr int kCtrlC = 3;  // Ctrl+Break on this platform
inline constexpr int kBackspace = 8;
inline constexpr int kEnter = 13;
inline constexpr int kEsc = 27;
inline constexpr int kSpace = 32;

// Scan codes of the extended keys the program names.
inline constexpr int kF1 = 59;
inline constexpr int kHome = 71;
inline constexpr int kUp = 72;
inline constexpr int kPageUp = 73;
inline constexpr int kLeft = 75;
inline constexpr int kRight = 77;
inline constexpr int kEnd = 79;
inline constexpr int kDown = 80;
inline constexpr int kPageDown = 81;
inline constexpr int kInsert = 82;
inline constexpr int kDelete = 83;

constexpr PcKey Character(int code) {
  return {code, false};
}
constexpr PcKey Extended(int scan_code) {
  return {scan_code, true};
}
}  // namespace pc_key
