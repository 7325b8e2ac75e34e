/*
 * Fills numbers or a text into terminfo strings with tiparm, after scanning each string for the
 * arguments it would read. A string that asks for more than is given never reaches tiparm and
 * yields an empty result. WithNumbers and WithText scan on each call; CursorAddressing scans cup
 * once, when constructed, then keeps each row's addresses in one string cut by end offsets.
 */
#include "system/terminfo_parameters.h"

#include <curses.h>
#include <term.h>

#include <algorithm>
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
    // Consumes the second %, so in "%%p3" the p3 stays plain text and raises nothing.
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
    // %l takes a text's length, so it needs a pointer just as %s does.
    if (at < capability.size() && (capability[at] == 's' || capability[at] == 'l')) {
      use.text = true;
    }
  }
  return use;
}

// Copies at once, since the library reuses its result buffer on the next tiparm call; null becomes
// an empty string.
std::string Answer(const char* filled) {
  return filled != nullptr ? std::string(filled) : std::string();
}

bool TakesTwoNumbers(const std::string& capability) {
  const ParameterUse use = ReadParameterUse(capability);
  // %p1 alone passes, as the surplus second number is ignored; %p3 fails.
  return !capability.empty() && !use.text && use.highest <= 2;
}

std::string Filled(const std::string& capability, int first, int second) {
  return Answer(CoveredByReserve([&] { return tiparm(capability.c_str(), first, second); }));
}
}  // namespace

std::string WithNumbers(const std::string& capability, int first, int second) {
  return TakesTwoNumbers(capability) ? Filled(capability, first, second) : std::string();
}

std::string WithText(const std::string& capability, const char* text) {
  const ParameterUse use = ReadParameterUse(capability);
  // The text is the first argument and the second is 0, so %p2 is refused.
  if (capability.empty() || !use.text || use.highest != 1) return {};
  return Answer(CoveredByReserve([&] { return tiparm(capability.c_str(), text, 0); }));
}

CursorAddressing::CursorAddressing(std::string cup)
    : cup_(TakesTwoNumbers(cup) ? std::move(cup) : std::string()) {}

void CursorAddressing::LearnRow(int row) {
  Row& learnt = rows_[static_cast<std::size_t>(row)];
  learnt.learnt = true;
  // Room for the ANSI form's addresses (at most eight bytes on the model).
  learnt.addresses.reserve(std::size_t{kColumns} * 8);
  CoveredByReserve([&] {
    for (int column = 0; column < kColumns; ++column) {
      if (const char* address = tiparm(cup_.c_str(), row, column)) learnt.addresses += address;
      // Stops before the cast to 16 bits could wrap an offset.
      if (learnt.addresses.size() > UINT16_MAX) break;
      learnt.ends[static_cast<std::size_t>(column)] =
          static_cast<std::uint16_t>(learnt.addresses.size());
    }
    return true;
  });
  // Addresses this long would not be worth sending anyway: none at all.
  if (learnt.addresses.size() > UINT16_MAX) {
    learnt.addresses.clear();
    learnt.ends.fill(0);
  }
}

std::string_view CursorAddressing::At(int row, int column) {
  if (row < 0 || row >= kRows || column < 0 || column >= kColumns || cup_.empty()) return {};
  const Row& learnt = rows_[static_cast<std::size_t>(row)];
  if (!learnt.learnt) LearnRow(row);
  const auto cell = static_cast<std::size_t>(column);
  // With six-byte addresses ends[0] is 6 and ends[1] is 12, so column 1 is the six bytes from 6.
  const std::size_t start = cell == 0 ? 0 : learnt.ends[cell - 1];
  return std::string_view(learnt.addresses).substr(start, learnt.ends[cell] - start);
}
