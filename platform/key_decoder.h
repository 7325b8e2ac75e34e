#pragma once

#include <string>
#include <string_view>

// One input event as the terminal library reports it: a character (a
// Unicode code point) or a function-key code with its terminfo name.
struct TerminalKey {
  bool function_key = false;
  int code = 0;
  std::string_view name;  // terminfo key name, for keys the library has no constant for
};

// Function-key codes that the terminal defines itself for Esc followed by a
// printable character (Alt+key); the character is added to this base.
inline constexpr int kAltKeyBase = 0x1000;  // above KEY_MAX, within the 16 bits ncurses keeps

// The key in the PC form: one character, a zero byte and a scan code, or an
// empty text for an event that is no key of the PC keyboard.
std::string DecodeKey(const TerminalKey& key);

// Teaches the terminal library the key sequences it does not know from
// terminfo: Esc followed by a letter or digit, which Alt+key sends.
void DefinePcKeys();
