#include "protocol/key_tables.h"

#include <array>
#include <cctype>
#include <span>
#include <utility>

#include "platform/pc_keys.h"
#include "protocol/cp437.h"

namespace key_table {
namespace {
using pc_key::Extended;

// The PC's scan codes of a key, plain and with each modifier; 0 where the
// PC keyboard has no such key. Shift leaves the cursor keys as they are, as
// the PC reports them.
struct ScanCodes {
  int plain;
  int shift;
  int ctrl;
  int alt;
};
constexpr std::array<ScanCodes, 23> kScanCodes = {{
    {71, 71, 119, 151},    // Home
    {72, 72, 141, 152},    // Up
    {73, 73, 132, 153},    // Page Up
    {75, 75, 115, 155},    // Left
    {76, 76, 143, 0},      // the keypad's 5
    {77, 77, 116, 157},    // Right
    {79, 79, 117, 159},    // End
    {80, 80, 145, 160},    // Down
    {81, 81, 118, 161},    // Page Down
    {82, 82, 146, 162},    // Insert
    {83, 83, 147, 163},    // Delete
    {59, 84, 94, 104},     // F1
    {60, 85, 95, 105},     // F2
    {61, 86, 96, 106},     // F3
    {62, 87, 97, 107},     // F4
    {63, 88, 98, 108},     // F5
    {64, 89, 99, 109},     // F6
    {65, 90, 100, 110},    // F7
    {66, 91, 101, 111},    // F8
    {67, 92, 102, 112},    // F9
    {68, 93, 103, 113},    // F10
    {133, 135, 137, 139},  // F11
    {134, 136, 138, 140},  // F12
}};
constexpr int kShiftTabScan = 15;
constexpr int kAltTabScan = 165;

constexpr const ScanCodes& CodesOf(NamedKey key) {
  return kScanCodes[static_cast<std::size_t>(key)];
}

// Characters whose keys have consecutive codes: the n-th character of the
// run gives first_code + n.
struct CodeRun {
  std::string_view characters;
  int first_code;
  bool extended;  // the codes are scan codes of extended keys
};
// Alt with a character gives the scan code of the key's place, letters in
// either case; the enhanced keyboard gives the make code with punctuation.
constexpr CodeRun kAltRuns[] = {
    {"qwertyuiop", 16, true},  {"asdfghjkl", 30, true}, {"zxcvbnm", 44, true},
    {"123456789", 120, true},  {"0-=", 129, true},      {"[]", 26, true},
    {";'`", 39, true},         {"\\", 43, true},        {",./", 51, true},
    {"\b", 14, true},          {"\x7f", 14, true},      {"\r", 28, true},
    {"\t", kAltTabScan, true}, {"\x1b", 1, true},
};
// Ctrl with a character, as the PC's keyboard gives it, letters in either
// case and with Shift as without.
constexpr CodeRun kCtrlRuns[] = {
    {"abcdefghijklmnopqrstuvwxyz", 1, false},
    {"[\\]^_", 27, false},
    {"{|}", 27, false},
    {"6", 30, false},
    {"-", 31, false},
    {"@", 3, true},
    {"2", 3, true},
    {"\r", 10, false},
    {"\b", 127, false},
    {"\x7f", 127, false},
    {"\t", 148, true},
    {"\x1b", 27, false},
    {" ", 3, true},  // NUL, as the terminal sends Ctrl+Space itself
};

std::optional<PcKey> FromRuns(std::span<const CodeRun> runs, char32_t character) {
  if (character >= 0x80) return std::nullopt;
  // The program never sets a locale: std::tolower folds ASCII alone.
  const char c = static_cast<char>(std::tolower(static_cast<int>(character)));
  for (const CodeRun& run : runs) {
    const auto at = run.characters.find(c);
    if (at == std::string_view::npos) continue;
    const int code = run.first_code + static_cast<int>(at);
    return run.extended ? Extended(code) : pc_key::Character(code);
  }
  return std::nullopt;
}

constexpr bool AltLike(int modifiers) {
  return (modifiers & ~(kShift | kCtrl | kLocks)) != 0;
}

// The scan code of a key with the modifiers held, or 0 where the PC
// keyboard has no such key.
constexpr int ScanCode(NamedKey key, int modifiers) {
  const ScanCodes& codes = CodesOf(key);
  if (AltLike(modifiers)) return codes.alt;
  if ((modifiers & kCtrl) != 0) return codes.ctrl;
  if ((modifiers & kShift) != 0) return codes.shift;
  return codes.plain;
}

template <typename Key, typename Value, std::size_t N>
std::optional<Value> Find(const std::pair<Key, Value> (&table)[N], Key key) {
  for (const auto& [k, value] : table) {
    if (k == key) return value;
  }
  return std::nullopt;
}

constexpr std::pair<char, NamedKey> kFinalLetters[] = {
    {'A', NamedKey::kUp},   {'B', NamedKey::kDown},   {'C', NamedKey::kRight},
    {'D', NamedKey::kLeft}, {'E', NamedKey::kCentre}, {'F', NamedKey::kEnd},
    {'H', NamedKey::kHome}, {'P', NamedKey::kF1},     {'Q', NamedKey::kF2},
    {'R', NamedKey::kF3},   {'S', NamedKey::kF4},
};
constexpr std::pair<char, NamedKey> kRxvtArrows[] = {
    {'a', NamedKey::kUp},
    {'b', NamedKey::kDown},
    {'c', NamedKey::kRight},
    {'d', NamedKey::kLeft},
};
// 11-15 F1-F5, 17-21 F6-F10, 23-24 F11-F12; 25-26 are F3-F4 shifted in the
// vt220 and rxvt way.
constexpr std::pair<int, NumberedKey> kTildeNumbers[] = {
    {1, {NamedKey::kHome, 0}},     {2, {NamedKey::kInsert, 0}}, {3, {NamedKey::kDelete, 0}},
    {4, {NamedKey::kEnd, 0}},      {5, {NamedKey::kPageUp, 0}}, {6, {NamedKey::kPageDown, 0}},
    {7, {NamedKey::kHome, 0}},     {8, {NamedKey::kEnd, 0}},    {11, {NamedKey::kF1, 0}},
    {12, {NamedKey::kF2, 0}},      {13, {NamedKey::kF3, 0}},    {14, {NamedKey::kF4, 0}},
    {15, {NamedKey::kF5, 0}},      {17, {NamedKey::kF6, 0}},    {18, {NamedKey::kF7, 0}},
    {19, {NamedKey::kF8, 0}},      {20, {NamedKey::kF9, 0}},    {21, {NamedKey::kF10, 0}},
    {23, {NamedKey::kF11, 0}},     {24, {NamedKey::kF12, 0}},   {25, {NamedKey::kF3, kShift}},
    {26, {NamedKey::kF4, kShift}},
};
constexpr std::pair<char, int> kTildeFinals[] = {
    {'~', 0},
    {'$', kShift},
    {'^', kCtrl},
    {'@', kCtrl | kShift},
};
// st's editing keys while the keypad is numeric: ANSI editing commands, not
// key numbers. (Its Ctrl+Delete, CSI M, reads as the start of a mouse report.)
constexpr std::pair<std::string_view, NumberedKey> kEditingCommandKeys[] = {
    {"P", {NamedKey::kDelete, 0}},     {"2K", {NamedKey::kDelete, kShift}},
    {"4h", {NamedKey::kInsert, 0}},    {"4l", {NamedKey::kInsert, kShift}},
    {"L", {NamedKey::kInsert, kCtrl}},
};
constexpr std::pair<char, NamedKey> kLinuxConsoleKeys[] = {
    {'A', NamedKey::kF1}, {'B', NamedKey::kF2}, {'C', NamedKey::kF3},
    {'D', NamedKey::kF4}, {'E', NamedKey::kF5},
};
constexpr std::string_view kKeypadFinals = "jklmnopqrstuvwxyXMI ";
constexpr std::string_view kKeypadShown = "*+,-./0123456789=\r\t ";
constexpr std::pair<char, int> kControlBytes[] = {
    {'\r', pc_key::kEnter},
    {'\n', pc_key::kEnter},  // tmux sends the keypad's Enter as LF in numeric mode
    {'\x7f', pc_key::kBackspace},
    {'\b', pc_key::kBackspace},
};
}  // namespace

namespace {
// Ctrl with a letter, sent encoded, is the control byte the terminal
// sends for it plainly, and counts as that byte does (Ctrl+J's LF is Enter).
std::optional<PcKey> CtrlForm(char32_t character) {
  const std::optional<PcKey> key = FromRuns(kCtrlRuns, character);
  const bool letter =
      (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z');
  if (key && letter) return ControlByteKey(static_cast<char>(key->code));
  return key;
}
}  // namespace

std::optional<PcKey> PcForm(NamedKey key, int modifiers) {
  const int scan = ScanCode(key, modifiers);
  if (scan == 0) return std::nullopt;
  return Extended(scan);
}

std::optional<PcKey> PcForm(char32_t character, int modifiers) {
  if (AltLike(modifiers)) return FromRuns(kAltRuns, character);
  if ((modifiers & kCtrl) != 0) return CtrlForm(character);
  if ((modifiers & kShift) != 0 && character == '\t') return Extended(kShiftTabScan);
  if (character < 0x20 || character == 0x7f) return ControlByteKey(static_cast<char>(character));
  const auto code = Cp437FromUnicode(character);
  if (!code) return std::nullopt;
  return pc_key::Character(*code);
}

std::optional<PcKey> WithAlt(PcKey key) {
  if (!key.extended) return FromRuns(kAltRuns, static_cast<char32_t>(key.code));
  const int scan = key.code;
  if (scan == kShiftTabScan) return Extended(kAltTabScan);
  for (const ScanCodes& codes : kScanCodes) {
    if (scan != codes.plain && scan != codes.shift && scan != codes.ctrl && scan != codes.alt) {
      continue;
    }
    if (codes.alt == 0) return std::nullopt;
    return Extended(codes.alt);
  }
  return std::nullopt;
}

std::optional<NamedKey> FinalLetterKey(char final_byte) {
  return Find(kFinalLetters, final_byte);
}
std::optional<NamedKey> RxvtArrowKey(char final_byte) {
  return Find(kRxvtArrows, final_byte);
}
std::optional<NumberedKey> TildeKey(int number) {
  return Find(kTildeNumbers, number);
}
std::optional<int> TildeFinalModifiers(char final_byte) {
  return Find(kTildeFinals, final_byte);
}
std::optional<NumberedKey> EditingCommandKey(std::string_view sequence) {
  return Find(kEditingCommandKeys, sequence);
}
std::optional<NamedKey> LinuxConsoleKey(char final_byte) {
  return Find(kLinuxConsoleKeys, final_byte);
}

std::optional<char> KeypadCharacter(char final_byte) {
  const auto at = kKeypadFinals.find(final_byte);
  if (at == std::string_view::npos) return std::nullopt;
  return kKeypadShown[at];
}

PcKey ControlByteKey(char byte) {
  if (byte == '\0') return Extended(3);  // Ctrl+@, as the PC reports it
  if (auto code = Find(kControlBytes, byte)) return pc_key::Character(*code);
  return pc_key::Character(static_cast<unsigned char>(byte));
}
}  // namespace key_table

namespace {
using key_table::NamedKey;

// A capability's name and key, spelt out at compile time: "kf12", "kLFT5".
constexpr KeyCapability Capability(std::string_view stem, int number, PcKey key) {
  KeyCapability capability;
  for (const char c : stem) capability.text[capability.length++] = c;
  if (number >= 10) capability.text[capability.length++] = static_cast<char>('0' + number / 10);
  if (number > 0) capability.text[capability.length++] = static_cast<char>('0' + number % 10);
  capability.key = key;
  return capability;
}

struct CapabilityRows {
  std::array<KeyCapability, 200> rows{};
  std::size_t size = 0;

  constexpr void Add(std::string_view stem, int number, PcKey key) {
    rows[size++] = Capability(stem, number, key);
  }
  // A named key with the modifiers, where the PC keyboard has it.
  constexpr void Add(std::string_view stem, int number, NamedKey key, int modifiers) {
    if (const int scan = key_table::ScanCode(key, modifiers); scan != 0) {
      Add(stem, number, pc_key::Extended(scan));
    }
  }
};

constexpr CapabilityRows MakeCapabilities() {
  using key_table::kAlt;
  using key_table::kCtrl;
  using key_table::kShift;
  CapabilityRows table;
  table.Add("kent", 0, pc_key::Character(pc_key::kEnter));
  table.Add("kbs", 0, pc_key::Character(pc_key::kBackspace));
  table.Add("kcbt", 0, pc_key::Extended(key_table::kShiftTabScan));
  constexpr std::pair<std::string_view, NamedKey> kPlain[] = {
      {"kcuu1", NamedKey::kUp},     {"kcud1", NamedKey::kDown},   {"kcuf1", NamedKey::kRight},
      {"kcub1", NamedKey::kLeft},   {"khome", NamedKey::kHome},   {"kend", NamedKey::kEnd},
      {"kpp", NamedKey::kPageUp},   {"knp", NamedKey::kPageDown}, {"kich1", NamedKey::kInsert},
      {"kdch1", NamedKey::kDelete}, {"ka1", NamedKey::kHome},     {"ka3", NamedKey::kPageUp},
      {"kb2", NamedKey::kCentre},   {"kc1", NamedKey::kEnd},      {"kc3", NamedKey::kPageDown},
      {"kri", NamedKey::kUp},       {"kind", NamedKey::kDown},    {"kbeg", NamedKey::kCentre},
      {"kfnd", NamedKey::kHome},    {"kslt", NamedKey::kEnd},
  };
  for (const auto& [name, key] : kPlain) table.Add(name, 0, key, 0);
  // ncurses numbers the modified function keys on: F13-F24 are Shift+F1
  // to F12, then Ctrl, Ctrl+Shift, Alt, Alt+Shift.
  constexpr int kModifiersOfTwelve[] = {0, kShift, kCtrl, kCtrl | kShift, kAlt, kAlt | kShift};
  for (int n = 1; n <= 63; ++n) {
    const auto key = static_cast<NamedKey>(static_cast<int>(NamedKey::kF1) + (n - 1) % 12);
    table.Add("kf", n, key, kModifiersOfTwelve[(n - 1) / 12]);
  }
  // Modified cursor and editing keys by their extended names: kLFT5 is
  // Ctrl+Left, and so on (the suffix is xterm's modifier parameter).
  constexpr std::pair<std::string_view, NamedKey> kNamed[] = {
      {"kUP", NamedKey::kUp},        {"kDN", NamedKey::kDown},   {"kLFT", NamedKey::kLeft},
      {"kRIT", NamedKey::kRight},    {"kHOM", NamedKey::kHome},  {"kEND", NamedKey::kEnd},
      {"kIC", NamedKey::kInsert},    {"kDC", NamedKey::kDelete}, {"kPRV", NamedKey::kPageUp},
      {"kNXT", NamedKey::kPageDown},
  };
  for (const auto& [name, key] : kNamed) {
    table.Add(name, 0, key, kShift);
    for (int parameter = 2; parameter <= 8; ++parameter) {
      table.Add(name, parameter, key, parameter - 1);
    }
  }
  return table;
}

// Made by the compiler: the first Esc costs no allocation for them.
constexpr CapabilityRows kCapabilityRows = MakeCapabilities();
constexpr auto kCapabilities = [] {
  std::array<KeyCapability, kCapabilityRows.size> list{};
  for (std::size_t i = 0; i < list.size(); ++i) list[i] = kCapabilityRows.rows[i];
  return list;
}();
}  // namespace

std::span<const KeyCapability> KeyCapabilities() {
  return kCapabilities;
}
