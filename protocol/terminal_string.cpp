#include "protocol/terminal_string.h"

namespace {
constexpr char kBel = '\x07';
constexpr char kCan = '\x18';
constexpr char kSub = '\x1a';
constexpr char kEsc = '\x1b';
constexpr unsigned char kStringTerminator = 0x9c;
// UTF-8 spells the C1 controls U+0080 to U+009F with this lead byte.
constexpr unsigned char kC1Lead = 0xc2;

unsigned char Byte(char c) {
  return static_cast<unsigned char>(c);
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

bool BelEndsTerminalString(char after_esc) {
  return after_esc == ']';
}

TerminalStringEnd ScanTerminalString(std::string_view bytes, bool utf8, bool bel_ends) {
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    const char c = bytes[at];
    if (c == kCan || c == kSub || (c == kBel && bel_ends)) return {at + 1, true};
    if (!utf8 && Byte(c) == kStringTerminator) return {at + 1, true};
    // ST in two bytes: ESC \, or the C1 control in UTF-8. Any other pair
    // starting the same is the string's own, both bytes of it (ESC ESC
    // too, so a doubled Esc before a backslash ends nothing).
    if (c != kEsc && !(utf8 && Byte(c) == kC1Lead)) continue;
    if (at + 1 == bytes.size()) return {at, false};
    const char next = bytes[at + 1];
    if ((c == kEsc && next == '\\') || (c != kEsc && Byte(next) == kStringTerminator)) {
      return {at + 2, true};
    }
    if (c == kEsc) ++at;
  }
  return {bytes.size(), false};
}

namespace {
constexpr std::string_view kCursorColourIntroducer = "\x1b]12;";

bool ColourCharacter(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == ':' ||
         c == '/' || c == '#' || c == '.';
}
}  // namespace

void CursorColourAnswer::Feed(std::string_view bytes) {
  for (const char c : bytes) {
    if (done_) return;
    Take(c);
  }
}

void CursorColourAnswer::Take(char c) {
  if (matched_ < kCursorColourIntroducer.size()) {
    if (c == kCursorColourIntroducer[matched_]) {
      ++matched_;
    } else {
      matched_ = c == kEsc ? 1 : 0;
    }
    length_ = 0;
    after_esc_ = false;
    return;
  }
  const bool ended = c == kBel || (after_esc_ && c == '\\');
  if (ended && length_ > 0 && !(after_esc_ && c == kBel)) {
    done_ = true;
    return;
  }
  if (c == kEsc && !after_esc_) {
    after_esc_ = true;
    return;
  }
  // Not an answer after all: look for the next introducer, which may start
  // with this Esc.
  if (after_esc_ || !ColourCharacter(c) || length_ == colour_.size()) {
    matched_ = after_esc_ ? 1 : 0;
    Take(c);
    return;
  }
  colour_[length_++] = c;
}

std::optional<std::string_view> CursorColourAnswer::Colour() const {
  if (!done_) return std::nullopt;
  return std::string_view(colour_.data(), length_);
}
