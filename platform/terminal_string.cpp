#include "platform/terminal_string.h"

namespace {
constexpr char kBel = '\x07';
constexpr char kCan = '\x18';
constexpr char kSub = '\x1a';
constexpr char kEsc = '\x1b';
constexpr unsigned char kC1First = 0x80;
constexpr unsigned char kC1Last = 0x9f;
constexpr unsigned char kStringTerminator = 0x9c;
// UTF-8 spells the C1 controls U+0080 to U+009F with this lead byte.
constexpr unsigned char kC1Lead = 0xc2;

bool IsC1(unsigned char c) {
  return c >= kC1First && c <= kC1Last;
}
}  // namespace

bool IsTerminalStringIntroducer(char after_esc) {
  switch (after_esc) {
    case ']':  // OSC
    case 'P':  // DCS
    case '_':  // APC
    case '^':  // PM
    case 'X':  // SOS
      return true;
    default:
      return false;
  }
}

TerminalStringEnd ScanTerminalString(std::string_view bytes, bool utf8) {
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    const char c = bytes[at];
    if (c == kBel || c == kCan || c == kSub) return {at + 1, true};
    // A C1 control: after Esc as its 7-bit form, else the byte itself or,
    // in UTF-8, the byte after kC1Lead.
    std::size_t control_length = 0;
    unsigned char control = 0;
    if (c == kEsc) {
      control_length = 2;
      if (at + 1 < bytes.size()) control = static_cast<unsigned char>(bytes[at + 1] + 0x40);
    } else if (utf8 && static_cast<unsigned char>(c) == kC1Lead) {
      if (at + 1 == bytes.size()) return {at, false};
      if (!IsC1(static_cast<unsigned char>(bytes[at + 1]))) continue;
      control_length = 2;
      control = static_cast<unsigned char>(bytes[at + 1]);
    } else if (!utf8 && IsC1(static_cast<unsigned char>(c))) {
      control_length = 1;
      control = static_cast<unsigned char>(c);
    } else {
      continue;
    }
    if (at + control_length > bytes.size()) return {at, false};
    if (control == kStringTerminator) return {at + control_length, true};
    return {at, true};
  }
  return {bytes.size(), false};
}
