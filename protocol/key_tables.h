#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "platform/pc_keys.h"

// The facts behind the key decoder: which PC key each of the terminals'
// names and numbers stands for, and what the PC keyboard gives for a key
// with Shift, Ctrl or Alt. A key a terminal gains is a row here.
namespace key_table {
// Modifier bits as xterm's parameter carries them, less one. The PC has no
// Meta: it counts as Alt. Caps Lock and Num Lock, which some terminals
// report as modifiers too, change nothing.
inline constexpr int kShift = 1;
inline constexpr int kAlt = 2;
inline constexpr int kCtrl = 4;
inline constexpr int kMeta = 8;
inline constexpr int kLocks = 64 | 128;

// The keys without a character: the cursor and editing keys, the keypad's
// 5 and the function keys.
enum class NamedKey {
  kHome,
  kUp,
  kPageUp,
  kLeft,
  kCentre,
  kRight,
  kEnd,
  kDown,
  kPageDown,
  kInsert,
  kDelete,
  kF1,
  kF2,
  kF3,
  kF4,
  kF5,
  kF6,
  kF7,
  kF8,
  kF9,
  kF10,
  kF11,
  kF12,
};

// A key of the PC keyboard with the modifiers held: the scan code the PC gives
// (Alt wins over Ctrl and Ctrl over Shift), or nothing where the PC
// keyboard has no such key.
std::optional<PcKey> PcForm(NamedKey key, int modifiers);
// The same for a character (a Unicode code point): Shift alone leaves it
// as it is (but for Shift+Tab), Ctrl gives the PC's control codes, Alt the
// scan code of the key's place.
std::optional<PcKey> PcForm(char32_t character, int modifiers);
// A PC key pressed with Alt as well.
std::optional<PcKey> WithAlt(PcKey key);

// CSI or SS3 with a letter: ESC [ A, ESC O P and their modified forms.
std::optional<NamedKey> FinalLetterKey(char final_byte);
// rxvt's lower-case letters: Shift after CSI, Ctrl after SS3.
std::optional<NamedKey> RxvtArrowKey(char final_byte);
// The number of CSI n ~, and the modifier some numbers carry themselves.
struct NumberedKey {
  NamedKey key;
  int modifiers;
};
std::optional<NumberedKey> TildeKey(int number);
// The final bytes that end CSI n ~ and the modifier each adds (rxvt's).
std::optional<int> TildeFinalModifiers(char final_byte);
// A CSI sequence that is an editing command (st's Delete is ESC [ P), its
// parameters and final byte as they come, without modifiers of their own.
std::optional<NumberedKey> EditingCommandKey(std::string_view sequence);
// The linux console's F1 to F5: ESC [ [ A to ESC [ [ E.
std::optional<NamedKey> LinuxConsoleKey(char final_byte);
// The application keypad's keys after SS3: the characters they show.
std::optional<char> KeypadCharacter(char final_byte);
// A control byte as the terminal sends it, as the PC key (LF is Enter,
// DEL Backspace, NUL Ctrl+@).
PcKey ControlByteKey(char byte);
}  // namespace key_table

// The terminfo capability names of keys, each with its PC key; the terminal
// looks them up in its entry and hands the decoder what it finds.
struct KeyCapability {
  // The name's characters are held here, not pointed to: the table is
  // the compiler's, and needs no relocation when the program is loaded.
  std::array<char, 8> text{};
  std::size_t length = 0;
  PcKey key;

  constexpr std::string_view name() const { return {text.data(), length}; }
};
std::span<const KeyCapability> KeyCapabilities();
