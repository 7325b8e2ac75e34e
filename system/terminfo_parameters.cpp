#include "system/terminfo_parameters.h"

#include <curses.h>
#include <term.h>

#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>
#include <utility>

#include "system/memory_reserve.h"

namespace {
// What a parameterised string asks of its caller, read as tiparm reads it:
// the highest parameter it pushes, and whether a conversion takes a text.
struct ParameterUse {
  int highest = 0;
  bool text = false;
};

ParameterUse ReadParameterUse(std::string_view capability) {
  ParameterUse use;
  for (std::size_t at = 0; at + 1 < capability.size(); ++at) {
    if (capability[at] != '%') continue;
    ++at;
    if (capability[at] == '%') continue;
    if (capability[at] == 'p' && at + 1 < capability.size()) {
      const int number = capability[at + 1] - '0';
      if (number >= 0 && number <= 9) use.highest = std::max(use.highest, number);
      continue;
    }
    // Flags, width and precision may stand between % and the conversion.
    while (at < capability.size() &&
           std::string_view(":-+# .0123456789").find(capability[at]) != std::string_view::npos) {
      ++at;
    }
    if (at < capability.size() && (capability[at] == 's' || capability[at] == 'l')) {
      use.text = true;
    }
  }
  return use;
}

std::string Answer(const char* filled) {
  return filled != nullptr ? std::string(filled) : std::string();
}

// ESC [ row ; column H, counted from 1: the cursor address of the ANSI
// terminals, asked for at nearly every changed cell.
std::string AnsiAddress(int row, int column) {
  char text[32] = "\x1b[";
  char* at = std::to_chars(text + 2, text + sizeof text, row + 1).ptr;
  *at++ = ';';
  at = std::to_chars(at, text + sizeof text, column + 1).ptr;
  *at++ = 'H';
  return std::string(text, at);
}

// The forms nearly every entry has for these, filled in as tiparm fills
// them: the library's reading of a string parses it and keeps it in a
// search tree, which costs a start-up more than the rest of its strings.
struct KnownForm {
  std::string_view capability;
  std::string (*fill)(int first, int second);
};

constexpr KnownForm kKnownForms[] = {
    {"\x1b[%i%p1%d;%p2%dH", AnsiAddress},
    {"\x1b[3%p1%dm", [](int colour, int) { return "\x1b[3" + std::to_string(colour) + "m"; }},
    {"\x1b[4%p1%dm", [](int colour, int) { return "\x1b[4" + std::to_string(colour) + "m"; }},
    {"\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m",
     [](int colour, int) {
       if (colour < 8) return "\x1b[3" + std::to_string(colour) + "m";
       if (colour < 16) return "\x1b[9" + std::to_string(colour - 8) + "m";
       return "\x1b[38;5;" + std::to_string(colour) + "m";
     }},
    {"\x1b[%?%p1%{8}%<%t4%p1%d%e%p1%{16}%<%t10%p1%{8}%-%d%e48;5;%p1%d%;m",
     [](int colour, int) {
       if (colour < 8) return "\x1b[4" + std::to_string(colour) + "m";
       if (colour < 16) return "\x1b[10" + std::to_string(colour - 8) + "m";
       return "\x1b[48;5;" + std::to_string(colour) + "m";
     }},
};

constexpr std::string_view kKnownTextForm = "\x1b]12;%p1%s\a";
}  // namespace

std::string WithNumbers(const std::string& capability, int first, int second) {
  const ParameterUse use = ReadParameterUse(capability);
  if (capability.empty() || use.text || use.highest > 2) return {};
  // Numbers below zero would need tiparm's own handling of the sign.
  if (first >= 0 && second >= 0) {
    for (const KnownForm& form : kKnownForms) {
      if (capability == form.capability) return form.fill(first, second);
    }
  }
  return Answer(CoveredByReserve([&] { return tiparm(capability.c_str(), first, second); }));
}

std::string WithText(const std::string& capability, const char* text) {
  const ParameterUse use = ReadParameterUse(capability);
  if (capability.empty() || !use.text || use.highest != 1) return {};
  if (capability == kKnownTextForm) {
    return std::string("\x1b]12;").append(text).append("\a");
  }
  return Answer(CoveredByReserve([&] { return tiparm(capability.c_str(), text, 0); }));
}

CursorAddressing::CursorAddressing(std::string cup)
    : cup_(std::move(cup)), ansi_(cup_ == kKnownForms[0].capability) {}

std::string CursorAddressing::At(int row, int column) const {
  return ansi_ ? AnsiAddress(row, column) : WithNumbers(cup_, row, column);
}
