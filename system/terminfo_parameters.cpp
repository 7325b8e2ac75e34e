#include "system/terminfo_parameters.h"

#include <curses.h>
#include <term.h>

#include <algorithm>
#include <charconv>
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
}  // namespace

std::string WithNumbers(const std::string& capability, int first, int second) {
  const ParameterUse use = ReadParameterUse(capability);
  if (capability.empty() || use.text || use.highest > 2) return {};
  return Answer(CoveredByReserve([&] { return tiparm(capability.c_str(), first, second); }));
}

std::string WithText(const std::string& capability, const char* text) {
  const ParameterUse use = ReadParameterUse(capability);
  if (capability.empty() || !use.text || use.highest != 1) return {};
  return Answer(CoveredByReserve([&] { return tiparm(capability.c_str(), text, 0); }));
}

CursorAddressing::CursorAddressing(std::string cup)
    : cup_(std::move(cup)), ansi_(cup_ == "\x1b[%i%p1%d;%p2%dH") {}

std::string CursorAddressing::At(int row, int column) const {
  if (!ansi_) return WithNumbers(cup_, row, column);
  char text[32] = "\x1b[";
  char* at = std::to_chars(text + 2, text + sizeof text, row + 1).ptr;
  *at++ = ';';
  at = std::to_chars(at, text + sizeof text, column + 1).ptr;
  *at++ = 'H';
  return std::string(text, at);
}
