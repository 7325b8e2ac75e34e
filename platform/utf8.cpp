/*
 * Decodes the first character of a byte string. The lead byte picks a row of kLeadBytes,
 * continuation bytes add six bits each, and Encodable rejects overlong forms, surrogates and
 * values past U+10FFFF.
 */
#include "platform/utf8.h"

namespace {
struct LeadByte {
  unsigned char low;
  unsigned char high;
  std::size_t length;
  unsigned char payload;  // the bits of the code point the lead byte carries
};
constexpr LeadByte kLeadBytes[] = {
    {0xC2, 0xDF, 2, 0x1F},
    {0xE0, 0xEF, 3, 0x0F},
    {0xF0, 0xF4, 4, 0x07},
};
// Indexed by length: E0 80 80 gives 0, below 0x800, and is refused.
constexpr char32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};

bool Encodable(char32_t code_point, std::size_t length) {
  return code_point >= kShortest[length] && code_point <= 0x10FFFF &&
         (code_point < 0xD800 || code_point > 0xDFFF);
}
}  // namespace

Utf8Character Utf8Front(std::string_view bytes) {
  using Status = Utf8Character::Status;
  if (bytes.empty()) return {Status::kIncomplete};
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (lead < 0x80) return {Status::kValid, lead, 1};
  for (const LeadByte& form : kLeadBytes) {
    if (lead < form.low || lead > form.high) continue;
    // For C3 A9 the lead gives 3, then 3 << 6 | 0x29 is U+00E9.
    char32_t code_point = lead & form.payload;
    for (std::size_t i = 1; i < form.length; ++i) {
      if (i == bytes.size()) return {Status::kIncomplete};
      const auto next = static_cast<unsigned char>(bytes[i]);
      if ((next & 0xC0U) != 0x80U) return {Status::kInvalid};
      code_point = (code_point << 6U) | (next & 0x3FU);
    }
    if (!Encodable(code_point, form.length)) return {Status::kInvalid};
    return {Status::kValid, code_point, form.length};
  }
  // Lead bytes 80 to C1 and F5 to FF have no row.
  return {Status::kInvalid};
}
