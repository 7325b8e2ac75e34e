#pragma once

#include <string>

// The keys of the PC keyboard as the program sees them: an ordinary key is
// its character code; an extended key (cursor, editing and function keys)
// comes as a zero byte followed by its scan code.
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

// The key as the terminal hands it on.
inline std::string Character(int code) {
  return std::string(1, static_cast<char>(code));
}
inline std::string Extended(int scan_code) {
  return std::string{'\0', static_cast<char>(scan_code)};
}
}  // namespace pc_key
