#pragma once

#include <cstddef>
#include <string_view>

// The character that UTF-8 bytes start with. Valid means the shortest
// form of a code point up to U+10FFFF that is no surrogate; incomplete
// means the bytes so far are a valid start that the rest may still finish.
struct Utf8Character {
  enum class Status { kValid, kIncomplete, kInvalid };
  Status status = Status::kInvalid;
  char32_t code_point = 0;
  std::size_t length = 0;  // the bytes it takes, when valid
};
Utf8Character Utf8Front(std::string_view bytes);
