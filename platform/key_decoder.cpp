#include "platform/key_decoder.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>

#include "platform/cp437.h"
#include "platform/pc_keys.h"

namespace {
constexpr char kEsc = pc_key::kEsc;
constexpr char kEnter = pc_key::kEnter;
constexpr char kBackspace = pc_key::kBackspace;
constexpr int kShiftTabScan = 15;
// A sequence that has run this long without its final byte is no key.
constexpr std::size_t kLongestSequence = 32;

using pc_key::Extended;
KeyEvent Key(std::string key) {
  return {KeyEvent::Kind::kKey, std::move(key)};
}
KeyEvent Refused() {
  return {KeyEvent::Kind::kRefused, {}};
}
KeyEvent Ignored() {
  return {KeyEvent::Kind::kIgnored, {}};
}

// Modifier bits as xterm's parameter carries them, less one.
constexpr int kShift = 1;
constexpr int kAlt = 2;
constexpr int kCtrl = 4;
constexpr int kMeta = 8;

// The PC's scan codes of a cursor, editing or function key, plain and with
// each modifier; 0 where the PC keyboard has no such key. Shift leaves the
// cursor keys as they are, as the PC reports them.
struct PcKey {
  int plain;
  int shift;
  int ctrl;
  int alt;
};
enum class Base {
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
  kF1
};
constexpr std::array<PcKey, 11> kCursorKeys = {{
    {71, 71, 119, 151},  // Home
    {72, 72, 141, 152},  // Up
    {73, 73, 132, 153},  // Page Up
    {75, 75, 115, 155},  // Left
    {76, 76, 143, 0},    // the keypad's 5
    {77, 77, 116, 157},  // Right
    {79, 79, 117, 159},  // End
    {80, 80, 145, 160},  // Down
    {81, 81, 118, 161},  // Page Down
    {82, 82, 146, 162},  // Insert
    {83, 83, 147, 163},  // Delete
}};

PcKey FunctionKey(int number) {  // 1 to 12
  if (number <= 10) return {58 + number, 83 + number, 93 + number, 103 + number};
  return {122 + number, 124 + number, 126 + number, 128 + number};
}

PcKey KeyOf(Base base, int function_number = 0) {
  if (base == Base::kF1) return FunctionKey(function_number);
  return kCursorKeys[static_cast<std::size_t>(base)];
}

// Alt wins over Ctrl and Ctrl over Shift, as the PC keyboard decides.
KeyEvent WithModifiers(const PcKey& key, int modifiers) {
  int scan = key.plain;
  if ((modifiers & (kAlt | kMeta)) != 0) {
    scan = key.alt;
  } else if ((modifiers & kCtrl) != 0) {
    scan = key.ctrl;
  } else if ((modifiers & kShift) != 0) {
    scan = key.shift;
  }
  return scan == 0 ? Refused() : Key(Extended(scan));
}

// Alt with a letter or digit gives the scan code of the key's position.
std::optional<int> AltScanCode(char character) {
  static constexpr std::string_view kTopRow = "qwertyuiop";
  static constexpr std::string_view kHomeRow = "asdfghjkl";
  static constexpr std::string_view kBottomRow = "zxcvbnm";
  const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
  if (auto at = kTopRow.find(c); at != std::string_view::npos) return 16 + static_cast<int>(at);
  if (auto at = kHomeRow.find(c); at != std::string_view::npos) return 30 + static_cast<int>(at);
  if (auto at = kBottomRow.find(c); at != std::string_view::npos) return 44 + static_cast<int>(at);
  if (c >= '1' && c <= '9') return 120 + (c - '1');
  if (c == '0') return 129;
  if (c == '-') return 130;
  if (c == '=') return 131;
  // The enhanced keyboard's Alt with punctuation gives the key's make code.
  static constexpr std::string_view kPunctuation = "[];'`\\,./";
  static constexpr int kPunctuationScan[] = {26, 27, 39, 40, 41, 43, 51, 52, 53};
  if (auto at = kPunctuation.find(c); at != std::string_view::npos) return kPunctuationScan[at];
  return std::nullopt;
}

// Alt with Backspace, Enter or Tab, which terminals send as Esc and the key.
std::optional<int> AltControlScanCode(char c) {
  switch (c) {
    case 127:
    case 8:
      return 14;
    case '\r':
      return 28;
    case '\t':
      return 165;
    default:
      return std::nullopt;
  }
}

std::vector<int> Parameters(std::string_view text) {
  std::vector<int> numbers;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = std::min(text.find(';', start), text.size());
    int value = 0;
    std::from_chars(text.data() + start, text.data() + end, value);
    numbers.push_back(value);
    if (end == text.size()) return numbers;
    start = end + 1;
  }
}

// xterm's modifier parameter is one more than the modifier bits; 0 or 1 is none.
int ModifierBits(const std::vector<int>& parameters, std::size_t at) {
  if (at >= parameters.size() || parameters[at] < 2) return 0;
  return parameters[at] - 1;
}

// The keys that end in a letter: CSI 1;5A or SS3 A and their like.
std::optional<KeyEvent> LetterKey(char final_byte, int modifiers) {
  switch (final_byte) {
    case 'A':
      return WithModifiers(KeyOf(Base::kUp), modifiers);
    case 'B':
      return WithModifiers(KeyOf(Base::kDown), modifiers);
    case 'C':
      return WithModifiers(KeyOf(Base::kRight), modifiers);
    case 'D':
      return WithModifiers(KeyOf(Base::kLeft), modifiers);
    case 'E':
      return WithModifiers(KeyOf(Base::kCentre), modifiers);
    case 'H':
      return WithModifiers(KeyOf(Base::kHome), modifiers);
    case 'F':
      return WithModifiers(KeyOf(Base::kEnd), modifiers);
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return WithModifiers(KeyOf(Base::kF1, final_byte - 'P' + 1), modifiers);
    default:
      return std::nullopt;
  }
}

// rxvt's way: lower-case letters for Shift (after CSI) or Ctrl (after SS3).
std::optional<KeyEvent> RxvtArrow(char final_byte, int modifiers) {
  if (final_byte < 'a' || final_byte > 'd') return std::nullopt;
  return LetterKey(static_cast<char>(final_byte - 'a' + 'A'), modifiers);
}

// CSI n ~ and its modified forms: the editing keys and F1 to F12.
KeyEvent TildeKey(int number, int modifiers) {
  switch (number) {
    case 1:
    case 7:
      return WithModifiers(KeyOf(Base::kHome), modifiers);
    case 2:
      return WithModifiers(KeyOf(Base::kInsert), modifiers);
    case 3:
      return WithModifiers(KeyOf(Base::kDelete), modifiers);
    case 4:
    case 8:
      return WithModifiers(KeyOf(Base::kEnd), modifiers);
    case 5:
      return WithModifiers(KeyOf(Base::kPageUp), modifiers);
    case 6:
      return WithModifiers(KeyOf(Base::kPageDown), modifiers);
    default:
      break;
  }
  // 11-15 F1-F5, 17-21 F6-F10, 23-24 F11-F12; 25-26 are F3-F4 shifted in
  // the vt220 and rxvt way.
  static constexpr std::array<std::pair<int, int>, 14> kFunction = {{
      {11, 1},
      {12, 2},
      {13, 3},
      {14, 4},
      {15, 5},
      {17, 6},
      {18, 7},
      {19, 8},
      {20, 9},
      {21, 10},
      {23, 11},
      {24, 12},
      {25, -3},
      {26, -4},
  }};
  for (const auto& [code, function] : kFunction) {
    if (code != number) continue;
    if (function < 0) return WithModifiers(FunctionKey(-function), modifiers | kShift);
    return WithModifiers(FunctionKey(function), modifiers);
  }
  return Refused();
}

// A complete CSI sequence: ESC [, parameters, intermediates, a final byte.
KeyEvent DecodeControlSequence(std::string_view body, char final_byte) {
  if (body.empty() && (final_byte == 'I' || final_byte == 'O')) return Ignored();  // focus
  if (!body.empty() && body.front() == '<' && (final_byte == 'M' || final_byte == 'm')) {
    return Ignored();  // a mouse report in the SGR form
  }
  if (!body.empty() && (body.front() < '0' || body.front() > ';')) return Refused();
  if (body.find_first_not_of("0123456789;") != std::string_view::npos) return Refused();
  const std::vector<int> parameters = Parameters(body);
  switch (final_byte) {
    case '~':
      return TildeKey(parameters[0], ModifierBits(parameters, 1));
    case '$':
      return TildeKey(parameters[0], ModifierBits(parameters, 1) | kShift);
    case '^':
      return TildeKey(parameters[0], ModifierBits(parameters, 1) | kCtrl);
    case '@':
      return TildeKey(parameters[0], ModifierBits(parameters, 1) | kCtrl | kShift);
    case 'Z':
      return Key(Extended(kShiftTabScan));
    default:
      break;
  }
  if (auto key = LetterKey(final_byte, ModifierBits(parameters, 1))) return *key;
  if (auto key = RxvtArrow(final_byte, kShift)) return *key;
  return Refused();
}

// The application keypad's keys after SS3 stand for the characters they show.
std::optional<char> KeypadCharacter(char final_byte) {
  static constexpr std::string_view kFinals = "jklmnopqrstuvwxyX ";
  static constexpr std::string_view kShown = "*+,-./0123456789= ";
  if (final_byte == 'M') return kEnter;
  if (final_byte == 'I') return '\t';
  const auto at = kFinals.find(final_byte);
  if (at == std::string_view::npos) return std::nullopt;
  return kShown[at];
}

KeyEvent DecodeSs3(std::string_view body, char final_byte) {
  if (body.find_first_not_of("0123456789;") != std::string_view::npos) return Refused();
  const std::vector<int> parameters = Parameters(body);
  // Old xterms put the modifier straight after SS3: ESC O 2 P.
  const int modifiers = body.empty() ? 0 : ModifierBits(parameters, parameters.size() - 1);
  if (auto key = LetterKey(final_byte, modifiers)) return *key;
  if (auto key = RxvtArrow(final_byte, kCtrl)) return *key;
  if (auto character = KeypadCharacter(final_byte)) return Key(std::string(1, *character));
  return Refused();
}

bool IsParameterByte(char c) {
  return c >= 0x30 && c <= 0x3f;
}
bool IsIntermediateByte(char c) {
  return c >= 0x20 && c <= 0x2f;
}
bool IsFinalByte(char c) {
  return c >= 0x40 && c <= 0x7e;
}

// How long the CSI sequence at the front is: 0 while it is unfinished,
// or the length of what makes a malformed one (refused whole).
struct SequenceEnd {
  std::size_t length = 0;
  bool well_formed = true;
};
SequenceEnd ControlSequenceEnd(std::string_view bytes) {
  // X10 mouse reports carry three raw bytes after ESC [ M.
  if (bytes.size() >= 3 && bytes[2] == 'M') return {bytes.size() >= 6 ? 6u : 0u, true};
  // The linux console's F1 to F5: ESC [ [ A to ESC [ [ E.
  if (bytes.size() >= 3 && bytes[2] == '[') return {bytes.size() >= 4 ? 4u : 0u, true};
  std::size_t at = 2;
  while (at < bytes.size() && IsParameterByte(bytes[at])) ++at;
  // rxvt ends Shift with an editing key in '$' (ESC [ 2 $), which CSI
  // syntax would take for an intermediate byte.
  if (at < bytes.size() && at > 2 && bytes[at] == '$') return {at + 1, true};
  while (at < bytes.size() && IsIntermediateByte(bytes[at])) ++at;
  if (at == bytes.size()) return {0, true};
  if (IsFinalByte(bytes[at])) return {at + 1, true};
  return {at, false};
}

SequenceEnd Ss3End(std::string_view bytes) {
  std::size_t at = 2;
  while (at < bytes.size() && IsParameterByte(bytes[at])) ++at;
  if (at == bytes.size()) return {0, true};
  // The keypad's space follows SS3 too.
  if (IsFinalByte(bytes[at]) || bytes[at] == ' ') return {at + 1, true};
  return {at, false};
}

// Decodes one UTF-8 character at the front: its code point and length, a
// length of 0 when more bytes are needed, nothing when the bytes are invalid.
std::optional<std::pair<char32_t, std::size_t>> Utf8Front(std::string_view bytes) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  std::size_t length = 0;
  char32_t code_point = 0;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
    code_point = lead & 0x1f;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    code_point = lead & 0x0f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    code_point = lead & 0x07;
  } else {
    return std::nullopt;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (i == bytes.size()) return std::pair<char32_t, std::size_t>{0, 0};
    const auto next = static_cast<unsigned char>(bytes[i]);
    if ((next & 0xc0) != 0x80) return std::nullopt;
    code_point = (code_point << 6) | (next & 0x3f);
  }
  const char32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code_point < shortest[length] || code_point > 0x10ffff ||
      (code_point >= 0xd800 && code_point <= 0xdfff)) {
    return std::nullopt;
  }
  return std::pair{code_point, length};
}

KeyEvent PcCharacter(char32_t code_point) {
  const auto code = Cp437FromUnicode(code_point);
  return code ? Key(std::string(1, static_cast<char>(*code))) : Refused();
}

KeyEvent ControlCharacter(char c) {
  switch (c) {
    case '\r':
    case '\n':  // tmux sends the keypad's Enter as LF in numeric mode
      return Key(std::string(1, kEnter));
    case 127:
    case kBackspace:
      return Key(std::string(1, kBackspace));
    case 0:
      return Key(Extended(3));  // Ctrl+@, as the PC reports it
    default:
      return Key(std::string(1, c));
  }
}

std::string Named(char c) {
  return std::string(1, c);
}
}  // namespace

const std::vector<KeyCapability>& KeyCapabilities() {
  static const std::vector<KeyCapability> capabilities = [] {
    std::vector<KeyCapability> list = {
        {"kent", Named(kEnter)}, {"kbs", Named(kBackspace)}, {"kcbt", Extended(kShiftTabScan)},
        {"kcuu1", Extended(72)}, {"kcud1", Extended(80)},    {"kcuf1", Extended(77)},
        {"kcub1", Extended(75)}, {"khome", Extended(71)},    {"kend", Extended(79)},
        {"kpp", Extended(73)},   {"knp", Extended(81)},      {"kich1", Extended(82)},
        {"kdch1", Extended(83)}, {"ka1", Extended(71)},      {"ka3", Extended(73)},
        {"kb2", Extended(76)},   {"kc1", Extended(79)},      {"kc3", Extended(81)},
        {"kri", Extended(72)},   {"kind", Extended(80)},     {"kbeg", Extended(76)},
        {"kfnd", Extended(71)},  {"kslt", Extended(79)},
    };
    // ncurses numbers the modified function keys on: F13-F24 are Shift+F1
    // to F12, then Ctrl, Ctrl+Shift, Alt, Alt+Shift.
    constexpr int kModifiersOfTwelve[] = {0, kShift, kCtrl, kCtrl | kShift, kAlt, kAlt | kShift};
    for (int n = 1; n <= 63; ++n) {
      const PcKey key = FunctionKey((n - 1) % 12 + 1);
      const KeyEvent event = WithModifiers(key, kModifiersOfTwelve[(n - 1) / 12]);
      list.push_back({"kf" + std::to_string(n), event.key});
    }
    // Modified cursor and editing keys by their extended names: kLFT5 is
    // Ctrl+Left, and so on (the suffix is xterm's modifier parameter).
    static constexpr std::pair<std::string_view, Base> kNamed[] = {
        {"kUP", Base::kUp},        {"kDN", Base::kDown},   {"kLFT", Base::kLeft},
        {"kRIT", Base::kRight},    {"kHOM", Base::kHome},  {"kEND", Base::kEnd},
        {"kIC", Base::kInsert},    {"kDC", Base::kDelete}, {"kPRV", Base::kPageUp},
        {"kNXT", Base::kPageDown},
    };
    for (const auto& [name, base] : kNamed) {
      list.push_back({std::string(name), WithModifiers(KeyOf(base), kShift).key});
      for (int parameter = 2; parameter <= 8; ++parameter) {
        list.push_back({std::string(name) + std::to_string(parameter),
                        WithModifiers(KeyOf(base), parameter - 1).key});
      }
    }
    // A key with no PC form has nothing to stand for.
    std::erase_if(list, [](const KeyCapability& c) { return c.key.empty(); });
    return list;
  }();
  return capabilities;
}

KeyDecoder::KeyDecoder(std::vector<KeySequence> terminal_keys, bool utf8)
    : terminal_keys_(std::move(terminal_keys)), utf8_(utf8) {
  // Only sequences that start with Esc need matching: single bytes are
  // decoded the same on every terminal, and longer ones without Esc are
  // not keys any terminal of ours sends.
  std::erase_if(terminal_keys_, [](const KeySequence& k) {
    return k.bytes.size() < 2 || k.bytes[0] != kEsc || k.key.empty();
  });
}

void KeyDecoder::Feed(std::string_view bytes) {
  pending_.append(bytes);
}

void KeyDecoder::SwallowRest(bool waited_enough) {
  std::size_t at = 0;
  while (at < pending_.size() &&
         (IsParameterByte(pending_[at]) || IsIntermediateByte(pending_[at]))) {
    ++at;
  }
  if (at < pending_.size()) {
    if (IsFinalByte(pending_[at])) ++at;
    swallowing_ = false;
  }
  if (waited_enough) swallowing_ = false;
  pending_.erase(0, at);
}

std::optional<KeyEvent> KeyDecoder::Next(bool waited_enough) {
  if (swallowing_) SwallowRest(waited_enough);
  if (pending_.empty()) return std::nullopt;
  Parsed parsed = ParseFront(pending_, waited_enough);
  if (parsed.length == 0) return std::nullopt;
  pending_.erase(0, parsed.length);
  if (parsed.swallow_rest) swallowing_ = true;
  return std::move(parsed.event);
}

KeyDecoder::Parsed KeyDecoder::ParseFront(std::string_view bytes, bool waited_enough) const {
  if (bytes[0] == kEsc) return ParseEscape(bytes, waited_enough);
  return ParseCharacter(bytes, waited_enough);
}

std::optional<std::string> KeyDecoder::TerminalKey(std::string_view sequence) const {
  for (const KeySequence& k : terminal_keys_) {
    if (k.bytes == sequence) return k.key;
  }
  return std::nullopt;
}

std::pair<const KeySequence*, bool> KeyDecoder::MatchTerminalKeys(std::string_view bytes) const {
  const KeySequence* longest = nullptr;
  bool could_grow = false;
  for (const KeySequence& k : terminal_keys_) {
    if (bytes.starts_with(k.bytes) &&
        (longest == nullptr || k.bytes.size() > longest->bytes.size())) {
      longest = &k;
    }
    if (k.bytes.size() > bytes.size() && std::string_view(k.bytes).starts_with(bytes)) {
      could_grow = true;
    }
  }
  return {longest, could_grow};
}

KeyDecoder::Parsed KeyDecoder::ParseEscape(std::string_view bytes, bool waited_enough) const {
  if (bytes.size() == 1) return {waited_enough ? 1u : 0u, Key(Named(kEsc))};
  const char introducer = bytes[1];
  if (introducer == '[' || introducer == 'O') {
    const SequenceEnd end = introducer == '[' ? ControlSequenceEnd(bytes) : Ss3End(bytes);
    if (end.length == 0 && bytes.size() < kLongestSequence && !waited_enough) return {};
    if (end.length == 0) {
      // Cut off: Alt+O is ESC O alone, Alt+[ ESC [; anything longer was no key.
      if (bytes.size() == 2) return {2, Key(Extended(*AltScanCode(introducer)))};
      const bool overlong = bytes.size() >= kLongestSequence;
      return {std::min(bytes.size(), kLongestSequence), Refused(), overlong};
    }
    const std::string_view sequence = bytes.substr(0, end.length);
    // The keypad's keys show digits and signs whatever the entry calls
    // them (a vt100's names its digits F0 and F5 to F10).
    if (introducer == 'O' && end.length == 3) {
      if (auto character = KeypadCharacter(sequence[2])) return {3, Key(Named(*character))};
    }
    if (auto key = TerminalKey(sequence)) return {end.length, Key(*key)};
    if (!end.well_formed) return {end.length, Refused()};
    const std::string_view body = sequence.substr(2, sequence.size() - 3);
    const char final_byte = sequence.back();
    if (introducer == 'O') return {end.length, DecodeSs3(body, final_byte)};
    if (sequence.size() == 6 && sequence[2] == 'M') return {6, Ignored()};  // X10 mouse
    if (sequence[2] == '[') {
      if (final_byte >= 'A' && final_byte <= 'E') {
        return {4, WithModifiers(FunctionKey(final_byte - 'A' + 1), 0)};
      }
      return {4, Refused()};
    }
    return {end.length, DecodeControlSequence(body, final_byte)};
  }
  // Other sequences are the terminal's own (a vt52's ESC A, say), or Alt
  // with a key.
  const auto [match, could_grow] = MatchTerminalKeys(bytes);
  if (could_grow && !waited_enough) return {};
  if (match != nullptr) return {match->bytes.size(), Key(match->key)};
  if (const auto scan = AltControlScanCode(introducer)) return {2, Key(Extended(*scan))};
  if (introducer < 0x20 || introducer > 0x7e) {  // Esc itself among them
    return {1, Key(Named(kEsc))};                // Esc pressed before another key
  }
  const auto scan = AltScanCode(introducer);
  return {2, scan ? Key(Extended(*scan)) : Refused()};
}

KeyDecoder::Parsed KeyDecoder::ParseCharacter(std::string_view bytes, bool waited_enough) const {
  const auto byte = static_cast<unsigned char>(bytes[0]);
  if (byte < 0x20 || byte == 0x7f) return {1, ControlCharacter(bytes[0])};
  if (byte < 0x80) return {1, Key(Named(bytes[0]))};
  if (!utf8_) return {1, PcCharacter(byte)};
  const auto character = Utf8Front(bytes);
  if (!character) return {1, Refused()};
  if (character->second == 0) {
    if (!waited_enough) return {};
    return {bytes.size(), Refused()};  // the rest of the character never came
  }
  return {character->second, PcCharacter(character->first)};
}
