#include "installer/record_attributes.h"

#include <algorithm>
#include <cstdio>

namespace {
// The bits each class of chmod(1)'s clauses covers: its read, write and
// execute bits and its special bit (set-user-ID, set-group-ID, sticky).
constexpr std::uint32_t kUserBits = 04700;
constexpr std::uint32_t kGroupBits = 02070;
constexpr std::uint32_t kOtherBits = 01007;
constexpr std::uint32_t kAllBits = 07777;
constexpr std::uint32_t kAnyExecute = 0111;

bool IsOctalDigit(char c) {
  return c >= '0' && c <= '7';
}

std::optional<std::uint32_t> OctalValue(std::string_view text) {
  if (text.empty() || !std::all_of(text.begin(), text.end(), IsOctalDigit)) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : text) {
    value = value * 8 + static_cast<std::uint32_t>(c - '0');
    if (value > kAllBits) return std::nullopt;
  }
  return value;
}

std::uint32_t ClassBits(char who) {
  switch (who) {
    case 'u':
      return kUserBits;
    case 'g':
      return kGroupBits;
    case 'o':
      return kOtherBits;
    default:
      return kAllBits;
  }
}

// A class's read, write and execute bits of `mode`, given to every class,
// as "g=u" copies them.
std::uint32_t CopiedBits(char from, std::uint32_t mode) {
  const int shift = from == 'u' ? 6 : from == 'g' ? 3 : 0;
  return ((mode >> shift) & 07) * 0111;
}

std::uint32_t PermissionBits(char letter, std::uint32_t mode) {
  switch (letter) {
    case 'r':
      return 0444;
    case 'w':
      return 0222;
    case 'x':
      return kAnyExecute;
    case 'X':  // execute only where someone may execute it already
      return (mode & kAnyExecute) != 0 ? kAnyExecute : 0;
    case 's':
      return 06000;
    default:  // 't'
      return 01000;
  }
}

bool IsOneOf(char c, std::string_view letters) {
  return letters.find(c) != std::string_view::npos;
}

// One clause ("ug+rw", "o=", "g=u-w") applied to the mode, or nothing when
// it is no clause.
std::optional<std::uint32_t> AppliedClause(std::string_view clause, std::uint32_t mode,
                                           std::uint32_t mask) {
  std::size_t at = 0;
  std::uint32_t who = 0;
  for (; at < clause.size() && IsOneOf(clause[at], "ugoa"); ++at) who |= ClassBits(clause[at]);
  // Naming no one is everyone, but for what the umask keeps from new files.
  const std::uint32_t affected = who != 0 ? who : kAllBits & ~mask;
  if (at == clause.size()) return std::nullopt;
  while (at < clause.size()) {
    const char operation = clause[at++];
    if (!IsOneOf(operation, "+-=")) return std::nullopt;
    std::uint32_t bits = 0;
    if (at < clause.size() && IsOneOf(clause[at], "ugo")) {
      bits = CopiedBits(clause[at++], mode);
    } else {
      for (; at < clause.size() && IsOneOf(clause[at], "rwxXst"); ++at) {
        bits |= PermissionBits(clause[at], mode);
      }
    }
    bits &= affected;
    if (operation == '+') mode |= bits;
    if (operation == '-') mode &= ~bits;
    if (operation == '=') mode = (mode & ~affected) | bits;
  }
  return mode;
}
}  // namespace

std::optional<std::uint32_t> ModeAfter(std::string_view text, std::uint32_t current,
                                       std::uint32_t mask) {
  if (const auto octal = OctalValue(text)) return octal;
  if (text.empty()) return std::nullopt;
  std::uint32_t mode = current & kAllBits;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t comma = std::min(text.find(',', start), text.size());
    const auto applied = AppliedClause(text.substr(start, comma - start), mode, mask);
    if (!applied) return std::nullopt;
    mode = *applied;
    start = comma + 1;
  }
  return mode;
}

bool IsModeText(std::string_view text) {
  return ModeAfter(text, 0, 0).has_value();
}

std::optional<std::uint32_t> IdFrom(const std::string& given,
                                    const std::optional<std::uint32_t>& named) {
  if (named) return named;
  if (given.empty() || given.size() > 10 ||
      !std::all_of(given.begin(), given.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  const unsigned long long value = std::stoull(given);
  // The largest number is kept for "unchanged" by the system's calls.
  if (value >= 0xFFFFFFFFULL) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

RecordAttributes WantedAttributes(const ResolvedAttributes& asked, const RecordAttributes& now,
                                  std::uint32_t mask) {
  RecordAttributes wanted = now;
  if (asked.owner) wanted.owner = *asked.owner;
  if (asked.group) wanted.group = *asked.group;
  if (asked.mode) wanted.mode = ModeAfter(*asked.mode, now.mode, mask).value_or(now.mode);
  return wanted;
}

std::string OctalMode(std::uint32_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & kAllBits));
  return text;
}
