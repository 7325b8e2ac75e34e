#include "protocol/key_decoder.h"

#include <algorithm>
#include <utility>

#include "platform/pc_keys.h"
#include "platform/utf8.h"
#include "protocol/control_sequence.h"
#include "protocol/terminal_string.h"

// What the bytes at the front are; the first that applies decides:
//  1. the application keypad's keys after SS3 (ESC O p and the like): the
//     characters they show, whatever the entry calls them (a vt100's names
//     its digits F0 and F5 to F10);
//  2. the terminal's own key strings from terminfo: a CSI or SS3 sequence
//     looked up whole once its syntax has framed it, any other Esc
//     sequence by the longest string it starts with (a vt52's ESC A);
//  3. CSI and SS3 syntax, also in their C1 forms: keys by the tables,
//     mouse and focus reports ignored;
//  4. terminal strings (OSC, DCS, APC, PM, SOS): dropped whole;
//  5. Esc followed by a whole key of 1 to 3 (urxvt's Alt+F1 is
//     ESC ESC [ 1 1 ~): that key with Alt; by a printable character,
//     Backspace, Enter or Tab: Alt with it; by anything else, or alone
//     once the delay has passed: the Esc key;
//  6. characters in UTF-8 or ISO 8859-1, and the control bytes.

namespace {
constexpr char kEsc = pc_key::kEsc;
// A sequence that has run this long without its final byte is no key; the
// longest a terminal sends (an SGR mouse report, xterm's modifyOtherKeys)
// stays well within it.
constexpr std::size_t kLongestSequence = 32;
// A terminal string kept for its watchers: the longest answer they take (a
// colour of 63 characters after OSC 12 ;) fits.
constexpr std::size_t kLongestKeptString = 80;

constexpr KeyEvent Key(PcKey key) {
  return KeyEvent::Key(key);
}
constexpr KeyEvent Refused() {
  return KeyEvent::Refused();
}
// Bytes that were no key press: a terminal string.
constexpr KeyEvent Ignored() {
  return KeyEvent::None();
}
KeyEvent Pc(std::optional<PcKey> key) {
  return key ? Key(*key) : Refused();
}
constexpr KeyEvent EscKey() {
  return Key(pc_key::Character(pc_key::kEsc));
}

std::optional<Introducer> ControlSequenceIntroducer(char after_esc) {
  if (after_esc == '[') return Introducer::kCsi;
  if (after_esc == 'O') return Introducer::kSs3;
  return std::nullopt;
}

// The C1 control at the front, as the byte after Esc in its 7-bit form
// ('[' for CSI), with the length it takes in the locale's encoding.
std::optional<std::pair<char, std::size_t>> C1Control(std::string_view bytes, bool utf8) {
  constexpr unsigned char kFirst = 0x80;
  constexpr unsigned char kLast = 0x9f;
  constexpr unsigned char kUtf8Lead = 0xc2;
  std::size_t at = 0;
  if (utf8) {
    if (bytes.size() < 2 || static_cast<unsigned char>(bytes[0]) != kUtf8Lead) return std::nullopt;
    at = 1;
  }
  const auto code = static_cast<unsigned char>(bytes[at]);
  if (code < kFirst || code > kLast) return std::nullopt;
  return std::pair{static_cast<char>(code - 0x40), at + 1};
}

// Backspace, Enter and Tab, which terminals send after Esc for Alt with them.
bool TakesAltAsEsc(char c) {
  return (c >= 0x20 && c < 0x7f) || c == '\x7f' || c == '\b' || c == '\r' || c == '\t';
}
}  // namespace

struct KeyDecoder::Parsed {
  bool need_more = false;
  std::size_t length = 0;
  std::optional<KeyEvent> event;  // nothing when a terminal string starts
  Skipping then = Skipping::kNothing;
  bool whole = true;      // false for a sequence the delay cut off
  bool bel_ends = false;  // of a string that starts: BEL ends it too

  static Parsed NeedMore() { return {true, 0, std::nullopt}; }
  static Parsed StringStarts(std::size_t introducer_length, char introducer) {
    Parsed parsed{false, introducer_length, std::nullopt, Skipping::kTerminalString};
    parsed.bel_ends = BelEndsTerminalString(introducer);
    return parsed;
  }
  static Parsed Decided(std::size_t length, KeyEvent event, bool whole = true) {
    return {false, length, event, Skipping::kNothing, whole};
  }
};

KeyDecoder::KeyDecoder(std::vector<KeySequence> terminal_keys, bool utf8) : utf8_(utf8) {
  LearnTerminalKeys(std::move(terminal_keys));
}

void KeyDecoder::LearnTerminalKeys(std::vector<KeySequence> terminal_keys) {
  terminal_keys_ = std::move(terminal_keys);
  // Only sequences that start with Esc need matching: single bytes are
  // decoded the same on every terminal, and longer ones without Esc are
  // not keys any terminal of ours sends.
  std::erase_if(terminal_keys_,
                [](const KeySequence& k) { return k.bytes.size() < 2 || k.bytes[0] != kEsc; });
}

void KeyDecoder::Feed(std::string_view bytes) {
  if (front_ > 0 && front_ >= pending_.size() - front_) {
    pending_.erase(0, front_);
    front_ = 0;
  }
  pending_.append(bytes);
}

void KeyDecoder::Clear() {
  pending_.clear();
  front_ = 0;
  skipping_ = Skipping::kNothing;
  string_.clear();
  ended_strings_.clear();
}

bool KeyDecoder::StringMayFollow(char next) const {
  const std::string_view held = Pending();
  if (skipping_ != Skipping::kNothing || held.empty() || held[0] != kEsc) return false;
  if (held.size() == 1) return IsTerminalStringIntroducer(next);
  return held.size() == 2 && IsTerminalStringIntroducer(held[1]);
}

std::string KeyDecoder::TakeEndedStrings() {
  return std::exchange(ended_strings_, {});
}

void KeyDecoder::SkipRestOfSequence(bool waited_enough) {
  const std::string_view rest = Pending();
  const auto end = std::ranges::find_if(rest, [](char c) { return c < 0x20 || c > 0x3f; });
  auto skipped = static_cast<std::size_t>(end - rest.begin());
  if (end != rest.end()) {
    if (*end >= 0x40 && *end <= 0x7e) ++skipped;  // its final byte
    skipping_ = Skipping::kNothing;
  }
  if (waited_enough) skipping_ = Skipping::kNothing;
  front_ += skipped;
}

std::optional<KeyEvent> KeyDecoder::SkipTerminalString(bool waited_enough) {
  const TerminalStringEnd end = ScanTerminalString(Pending(), utf8_, bel_ends_string_);
  if (string_.size() + end.length > kLongestKeptString) {
    string_too_long_ = true;
    string_.clear();
  } else {
    string_.append(Pending().substr(0, end.length));
  }
  front_ += end.length;
  if (!end.ended && !waited_enough) return std::nullopt;
  skipping_ = Skipping::kNothing;
  if (end.ended && !string_too_long_) ended_strings_.append(string_);
  string_.clear();
  return Ignored();
}

std::optional<KeyEvent> KeyDecoder::Next(bool waited_enough) {
  if (skipping_ == Skipping::kRestOfSequence) SkipRestOfSequence(waited_enough);
  if (skipping_ == Skipping::kTerminalString) return SkipTerminalString(waited_enough);
  if (skipping_ != Skipping::kNothing || PendingBytes() == 0) return std::nullopt;
  Parsed parsed = ParseFront(Pending(), waited_enough);
  if (parsed.need_more) return std::nullopt;
  front_ += parsed.length;
  skipping_ = parsed.then;
  bel_ends_string_ = parsed.bel_ends;
  if (skipping_ == Skipping::kTerminalString) {
    string_.assign(pending_, front_ - parsed.length, parsed.length);
    string_too_long_ = false;
    return SkipTerminalString(waited_enough);
  }
  return parsed.event;
}

KeyDecoder::Parsed KeyDecoder::ParseFront(std::string_view bytes, bool waited_enough) const {
  if (bytes[0] == kEsc) return ParseEscape(bytes, waited_enough);
  if (auto parsed = ParseC1(bytes, waited_enough)) return *parsed;
  return ParseCharacter(bytes, waited_enough);
}

KeyDecoder::Parsed KeyDecoder::ParseEscape(std::string_view bytes, bool waited_enough) const {
  if (bytes.size() == 1) return waited_enough ? Parsed::Decided(1, EscKey()) : Parsed::NeedMore();
  if (auto parsed = ParseKeySequence(bytes, waited_enough)) return *parsed;
  if (IsTerminalStringIntroducer(bytes[1])) {
    if (bytes.size() > 2) return Parsed::StringStarts(2, bytes[1]);
    // The introducer alone, once the delay has passed, was Alt with the
    // key (ESC ] is Alt+]).
    if (!waited_enough) return Parsed::NeedMore();
  }
  return ParseAlt(bytes, waited_enough);
}

// Levels 1 to 3 for bytes that start with Esc; nothing when they are no
// key sequence.
std::optional<KeyDecoder::Parsed> KeyDecoder::ParseKeySequence(std::string_view bytes,
                                                               bool waited_enough) const {
  if (ControlSequenceIntroducer(bytes[1])) {
    return ParseControlSequence(bytes, 2, bytes[1], waited_enough, true);
  }
  const auto [match, could_grow] = MatchTerminalKeys(bytes);
  if (could_grow && !waited_enough) return Parsed::NeedMore();
  if (match != nullptr) return Parsed::Decided(match->bytes.size(), Key(match->key));
  return std::nullopt;
}

// A CSI or SS3 sequence at the front; nothing for an introducer alone once
// the delay has passed.
std::optional<KeyDecoder::Parsed> KeyDecoder::ParseControlSequence(std::string_view bytes,
                                                                   std::size_t introducer_length,
                                                                   char introducer,
                                                                   bool waited_enough,
                                                                   bool with_terminal_keys) const {
  const Introducer kind = *ControlSequenceIntroducer(introducer);
  const std::string_view rest = bytes.substr(introducer_length);
  const SequenceFrame frame = FrameControlSequence(kind, rest);
  if (frame.status == SequenceFrame::Status::kUnfinished) {
    if (!waited_enough && bytes.size() < kLongestSequence) return Parsed::NeedMore();
    if (rest.empty()) return std::nullopt;
    // Cut off: no key, and of an overlong one the rest goes too.
    Parsed parsed = Parsed::Decided(std::min(bytes.size(), kLongestSequence), Refused(), false);
    if (bytes.size() >= kLongestSequence) parsed.then = Skipping::kRestOfSequence;
    return parsed;
  }
  const std::size_t length = introducer_length + frame.length;
  const std::string_view body = rest.substr(0, frame.length);
  if (kind == Introducer::kSs3 && frame.length == 1) {
    if (auto shown = key_table::KeypadCharacter(body[0])) {
      return Parsed::Decided(length, Pc(key_table::PcForm(static_cast<char32_t>(*shown), 0)));
    }
  }
  if (with_terminal_keys) {
    if (auto key = TerminalKey(bytes.substr(0, length))) return Parsed::Decided(length, Key(*key));
  }
  if (frame.status == SequenceFrame::Status::kMalformed) {
    return Parsed::Decided(length, Refused(), false);
  }
  return Parsed::Decided(length, ControlSequenceKey(kind, body));
}

// A whole key sequence right after the Esc, by levels 1 to 3.
std::optional<KeyDecoder::Parsed> KeyDecoder::ParseKeyAfterEsc(std::string_view rest,
                                                               bool waited_enough) const {
  if (rest[0] == kEsc) {
    if (rest.size() == 1) return waited_enough ? std::nullopt : std::optional(Parsed::NeedMore());
    return ParseKeySequence(rest, waited_enough);
  }
  const auto c1 = C1Control(rest, utf8_);
  if (!c1 || !ControlSequenceIntroducer(c1->first)) return std::nullopt;
  return ParseControlSequence(rest, c1->second, c1->first, waited_enough, false);
}

KeyDecoder::Parsed KeyDecoder::ParseAlt(std::string_view bytes, bool waited_enough) const {
  const std::string_view rest = bytes.substr(1);
  if (const std::optional<Parsed> key = ParseKeyAfterEsc(rest, waited_enough)) {
    if (key->need_more) return Parsed::NeedMore();
    const KeyEvent& event = *key->event;
    if (key->whole && key->then == Skipping::kNothing) {
      if (event.kind == KeyEvent::Kind::kKey) {
        return Parsed::Decided(1 + key->length, Pc(key_table::WithAlt(event.key)));
      }
      if (event.kind == KeyEvent::Kind::kRefused) return Parsed::Decided(1 + key->length, event);
    }
    return Parsed::Decided(1, EscKey());  // before a report, or a sequence cut off
  }
  if (TakesAltAsEsc(rest[0])) {
    return Parsed::Decided(2, Pc(key_table::WithAlt(key_table::ControlByteKey(rest[0]))));
  }
  return Parsed::Decided(1, EscKey());  // Esc pressed before another key
}

// A C1 control at the front: CSI and SS3 as their 7-bit forms, a string's
// introducer as a string; any other is no key.
std::optional<KeyDecoder::Parsed> KeyDecoder::ParseC1(std::string_view bytes,
                                                      bool waited_enough) const {
  const auto c1 = C1Control(bytes, utf8_);
  if (!c1) return std::nullopt;
  const auto [introducer, length] = *c1;
  if (ControlSequenceIntroducer(introducer)) {
    auto parsed = ParseControlSequence(bytes, length, introducer, waited_enough, false);
    return parsed ? *parsed : Parsed::Decided(length, Refused());
  }
  if (IsTerminalStringIntroducer(introducer)) {
    if (bytes.size() > length) return Parsed::StringStarts(length, introducer);
    if (!waited_enough) return Parsed::NeedMore();
  }
  return Parsed::Decided(length, Refused());
}

KeyDecoder::Parsed KeyDecoder::ParseCharacter(std::string_view bytes, bool waited_enough) const {
  const auto byte = static_cast<unsigned char>(bytes[0]);
  if (byte < 0x20 || byte == 0x7f)
    return Parsed::Decided(1, Key(key_table::ControlByteKey(bytes[0])));
  if (!utf8_) return Parsed::Decided(1, Pc(key_table::PcForm(char32_t{byte}, 0)));
  const Utf8Character character = Utf8Front(bytes);
  switch (character.status) {
    case Utf8Character::Status::kInvalid:
      return Parsed::Decided(1, Refused());
    case Utf8Character::Status::kIncomplete:
      if (!waited_enough) return Parsed::NeedMore();
      return Parsed::Decided(bytes.size(), Refused());  // the rest of the character never came
    case Utf8Character::Status::kValid:
      break;
  }
  return Parsed::Decided(character.length, Pc(key_table::PcForm(character.code_point, 0)));
}

std::optional<PcKey> KeyDecoder::TerminalKey(std::string_view sequence) const {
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
