#include "protocol/control_sequence.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <vector>

#include "protocol/key_tables.h"

namespace {
using key_table::kCtrl;
using key_table::kShift;
using key_table::NamedKey;

constexpr KeyEvent Refused() {
  return KeyEvent::Refused();
}
// A report, no key press.
constexpr KeyEvent Ignored() {
  return KeyEvent::None();
}
KeyEvent Pc(std::optional<PcKey> key) {
  return key ? KeyEvent::Key(*key) : Refused();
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

// Framings that CSI syntax does not describe: the first byte after the
// introducer and the length of the whole, counted from that byte.
struct SpecialFraming {
  char first;
  std::size_t length;
};
constexpr SpecialFraming kSpecialFramings[] = {
    {'M', 4},  // an X10 mouse report: three raw bytes follow
    {'[', 2},  // the linux console's F1 to F5: ESC [ [ A to ESC [ [ E
};

const SpecialFraming* SpecialFramingOf(std::string_view rest) {
  for (const SpecialFraming& framing : kSpecialFramings) {
    if (!rest.empty() && rest[0] == framing.first) return &framing;
  }
  return nullptr;
}

// The reports and replies a terminal sends that are no key press.
struct Report {
  std::string_view leading;   // the body's start, empty for any
  std::string_view trailing;  // its end (an intermediate byte), empty for any
  std::string_view finals;
  int parameters;      // how many, or -1 for any
  bool whole = false;  // the body is `leading` and nothing more
};
constexpr Report kReports[] = {
    {"", "", "IO", 0},          // focus in and out
    {"<", "", "Mm", -1},        // a mouse report in the SGR form
    {"", "", "M", 3},           // a mouse report in rxvt's decimal form
    {"?", "", "c", -1},         // the primary device attributes
    {">", "", "c", -1},         // the secondary device attributes
    {"?", "", "u", -1},         // kitty's keyboard flags
    {"", "$", "y", -1},         // a mode's state (DECRPM), ANSI or private
    {"200", "", "~", 1, true},  // a bracketed paste's start
    {"201", "", "~", 1, true},  // and its end; the text between is typed
};

std::vector<int> Parameters(std::string_view text) {
  std::vector<int> numbers;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = std::min(text.find(';', start), text.size());
    // An empty parameter is 0; one too large for any key is -1.
    int value = 0;
    if (std::from_chars(text.data() + start, text.data() + end, value).ec ==
        std::errc::result_out_of_range) {
      value = -1;
    }
    numbers.push_back(value);
    if (end == text.size()) return numbers;
    start = end + 1;
  }
}

bool Matches(const Report& report, std::string_view body, char final_byte) {
  if (report.finals.find(final_byte) == std::string_view::npos) return false;
  if (!body.starts_with(report.leading) || !body.ends_with(report.trailing)) return false;
  if (report.whole) return body == report.leading;
  if (report.parameters < 0) return true;
  if (report.parameters == 0) return body.empty();
  return body.find_first_not_of("0123456789;") == std::string_view::npos &&
         std::ranges::count(body, ';') + 1 == report.parameters;
}

bool IsReport(std::string_view body, char final_byte) {
  return std::ranges::any_of(
      kReports, [&](const Report& report) { return Matches(report, body, final_byte); });
}

// xterm's modifier parameter is one more than the modifier bits; 0 or 1 is none.
int ModifierBits(const std::vector<int>& parameters, std::size_t at) {
  if (at >= parameters.size() || parameters[at] < 2) return 0;
  return parameters[at] - 1;
}

KeyEvent Named(NamedKey key, int modifiers) {
  return Pc(key_table::PcForm(key, modifiers));
}

KeyEvent Character(int code_point, int modifiers) {
  if (code_point < 0) return Refused();
  return Pc(key_table::PcForm(static_cast<char32_t>(code_point), modifiers));
}

// xterm's modifyOtherKeys: CSI 27 ; modifiers ; code ~, and the shorter
// CSI code ; modifiers u. The code is the character the key gives.
std::optional<KeyEvent> OtherKey(const std::vector<int>& parameters, char final_byte) {
  if (final_byte == '~' && parameters.size() == 3 && parameters[0] == 27) {
    return Character(parameters[2], ModifierBits(parameters, 1));
  }
  if (final_byte == 'u' && parameters.size() <= 2) {
    return Character(parameters[0], ModifierBits(parameters, 1));
  }
  return std::nullopt;
}

KeyEvent CsiKey(std::string_view whole, std::string_view body, char final_byte) {
  if (IsReport(body, final_byte)) return Ignored();
  if (body.find_first_not_of("0123456789;") != std::string_view::npos) return Refused();
  if (auto key = key_table::EditingCommandKey(whole)) return Named(key->key, key->modifiers);
  const std::vector<int> parameters = Parameters(body);
  if (auto key = OtherKey(parameters, final_byte)) return *key;
  const int modifiers = ModifierBits(parameters, 1);
  if (auto added = key_table::TildeFinalModifiers(final_byte)) {
    const auto key = key_table::TildeKey(parameters[0]);
    return key ? Named(key->key, modifiers | key->modifiers | *added) : Refused();
  }
  if (final_byte == 'Z') return Character('\t', modifiers | kShift);
  if (auto key = key_table::FinalLetterKey(final_byte)) return Named(*key, modifiers);
  if (auto key = key_table::RxvtArrowKey(final_byte)) return Named(*key, kShift);
  return Refused();
}

KeyEvent Ss3Key(std::string_view body, char final_byte) {
  if (body.find_first_not_of("0123456789;") != std::string_view::npos) return Refused();
  const std::vector<int> parameters = Parameters(body);
  // Old xterms put the modifier straight after SS3: ESC O 2 P.
  const int modifiers = body.empty() ? 0 : ModifierBits(parameters, parameters.size() - 1);
  if (auto key = key_table::FinalLetterKey(final_byte)) return Named(*key, modifiers);
  if (auto key = key_table::RxvtArrowKey(final_byte)) return Named(*key, kCtrl);
  if (auto shown = key_table::KeypadCharacter(final_byte)) return Character(*shown, modifiers);
  return Refused();
}
}  // namespace

SequenceFrame FrameControlSequence(Introducer introducer, std::string_view after_introducer) {
  const std::string_view rest = after_introducer;
  using Status = SequenceFrame::Status;
  if (introducer == Introducer::kCsi) {
    if (const SpecialFraming* framing = SpecialFramingOf(rest)) {
      if (rest.size() < framing->length) return {Status::kUnfinished, 0};
      return {Status::kWhole, framing->length};
    }
  }
  std::size_t at = 0;
  while (at < rest.size() && IsParameterByte(rest[at])) ++at;
  if (introducer == Introducer::kCsi) {
    // rxvt ends Shift with an editing key in '$' (ESC [ 2 $), which CSI
    // syntax would take for an intermediate byte: after one number alone.
    // After more (a mode's state, ESC [ 4 ; 1 $ y) it is one.
    if (at < rest.size() && at > 0 && rest[at] == '$' &&
        rest.substr(0, at).find_first_not_of("0123456789") == std::string_view::npos) {
      return {Status::kWhole, at + 1};
    }
    while (at < rest.size() && IsIntermediateByte(rest[at])) ++at;
  }
  if (at == rest.size()) return {Status::kUnfinished, 0};
  // The keypad's space follows SS3 too.
  const bool keypad_space = introducer == Introducer::kSs3 && rest[at] == ' ';
  if (IsFinalByte(rest[at]) || keypad_space) return {Status::kWhole, at + 1};
  return {Status::kMalformed, at};
}

KeyEvent ControlSequenceKey(Introducer introducer, std::string_view sequence) {
  if (introducer == Introducer::kCsi) {
    if (const SpecialFraming* framing = SpecialFramingOf(sequence)) {
      if (framing->first == 'M') return Ignored();
      const auto key = key_table::LinuxConsoleKey(sequence[1]);
      return key ? Named(*key, 0) : Refused();
    }
  }
  const std::string_view body = sequence.substr(0, sequence.size() - 1);
  const char final_byte = sequence.back();
  return introducer == Introducer::kCsi ? CsiKey(sequence, body, final_byte)
                                        : Ss3Key(body, final_byte);
}
