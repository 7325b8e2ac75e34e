#include "platform/key_decoder.h"

#include <curses.h>

#include <array>
#include <cctype>
#include <optional>
#include <utility>

#include "platform/cp437.h"

namespace {
constexpr char kEnter = 13;
constexpr char kBackspace = 8;

std::string Extended(int scan_code) {
  return std::string{'\0', static_cast<char>(scan_code)};
}

struct CodeScan {
  int code;
  int scan;
};

// The library's own key constants; shifted keys give the plain key, as the
// PC keyboard does.
constexpr std::array<CodeScan, 30> kKeyCodes = {{
    {KEY_HOME, 71},  {KEY_UP, 72},        {KEY_PPAGE, 73},  {KEY_LEFT, 75}, {KEY_RIGHT, 77},
    {KEY_END, 79},   {KEY_DOWN, 80},      {KEY_NPAGE, 81},  {KEY_IC, 82},   {KEY_DC, 83},
    {KEY_A1, 71},    {KEY_A3, 73},        {KEY_B2, 76},     {KEY_C1, 79},   {KEY_C3, 81},
    {KEY_SHOME, 71}, {KEY_SLEFT, 75},     {KEY_SRIGHT, 77}, {KEY_SEND, 79}, {KEY_SDC, 83},
    {KEY_SIC, 82},   {KEY_SPREVIOUS, 73}, {KEY_SNEXT, 81},  {KEY_FIND, 71}, {KEY_SELECT, 79},
    {KEY_BTAB, 15},  {KEY_F(11), 133},    {KEY_F(12), 134}, {KEY_LL, 79},   {KEY_BEG, 71},
}};

struct NameScan {
  std::string_view name;
  int scan;
};

// Modified cursor keys, which terminfo names by suffix: 3 Alt, 5 Ctrl.
constexpr std::array<NameScan, 20> kKeyNames = {{
    {"kHOM5", 119}, {"kUP5", 141}, {"kPRV5", 132}, {"kLFT5", 115}, {"kRIT5", 116},
    {"kEND5", 117}, {"kDN5", 145}, {"kNXT5", 118}, {"kIC5", 146},  {"kDC5", 147},
    {"kHOM3", 151}, {"kUP3", 152}, {"kPRV3", 153}, {"kLFT3", 155}, {"kRIT3", 157},
    {"kEND3", 159}, {"kDN3", 160}, {"kNXT3", 161}, {"kIC3", 162},  {"kDC3", 163},
}};

// Alt with a letter or digit gives the scan code of the key's position.
std::optional<int> AltScanCode(int character) {
  static constexpr std::string_view kTopRow = "qwertyuiop";
  static constexpr std::string_view kHomeRow = "asdfghjkl";
  static constexpr std::string_view kBottomRow = "zxcvbnm";
  const int c = std::tolower(character);
  if (auto at = kTopRow.find(static_cast<char>(c)); at != std::string_view::npos) return 16 + at;
  if (auto at = kHomeRow.find(static_cast<char>(c)); at != std::string_view::npos) return 30 + at;
  if (auto at = kBottomRow.find(static_cast<char>(c)); at != std::string_view::npos) return 44 + at;
  if (c >= '1' && c <= '9') return 120 + (c - '1');
  if (c == '0') return 129;
  return std::nullopt;
}

std::string DecodeFunctionKey(const TerminalKey& key) {
  if (key.code == KEY_ENTER) return std::string(1, kEnter);
  if (key.code == KEY_BACKSPACE) return std::string(1, kBackspace);
  if (key.code >= KEY_F(1) && key.code <= KEY_F(10)) return Extended(59 + key.code - KEY_F(1));
  if (key.code >= kAltKeyBase && key.code < kAltKeyBase + 128) {
    const auto scan = AltScanCode(key.code - kAltKeyBase);
    return scan ? Extended(*scan) : std::string();
  }
  for (const auto& [code, scan] : kKeyCodes) {
    if (code == key.code) return Extended(scan);
  }
  for (const auto& [name, scan] : kKeyNames) {
    if (name == key.name) return Extended(scan);
  }
  return {};
}

std::string DecodeCharacter(int code_point) {
  switch (code_point) {
    case '\r':
    case '\n':
      return std::string(1, kEnter);
    case 127:
    case kBackspace:
      return std::string(1, kBackspace);
    case 0:
      return Extended(3);  // Ctrl+@, as the PC reports it
    default:
      break;
  }
  if (code_point > 0 && code_point < 32) return std::string(1, static_cast<char>(code_point));
  const auto code = Cp437FromUnicode(static_cast<char32_t>(code_point));
  return code ? std::string(1, static_cast<char>(*code)) : std::string();
}
}  // namespace

std::string DecodeKey(const TerminalKey& key) {
  return key.function_key ? DecodeFunctionKey(key) : DecodeCharacter(key.code);
}

void DefinePcKeys() {
  for (int c = 0x21; c < 0x7f; ++c) {
    if (!std::isalnum(c)) continue;
    const char sequence[] = {'\033', static_cast<char>(c), '\0'};
    define_key(sequence, kAltKeyBase + c);
  }
}
